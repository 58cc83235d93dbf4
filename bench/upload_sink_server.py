"""Takes uploads and answers them from memory, so that a client's cost of
sending files is measured, not the server's: get_config gets a small
configuration, every other call the boolean true. The body is read whole and
not parsed.

Usage: upload_sink_server.py
Listens on a loopback port and prints it once ready."""
import socketserver
import xmlrpc.client
from http.server import BaseHTTPRequestHandler, HTTPServer

CONFIG = xmlrpc.client.dumps(({"plcprogram": "program.py", "autostart": 1},),
                             methodresponse=True).encode()
TRUE = xmlrpc.client.dumps((True,), methodresponse=True).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        reply = CONFIG if b"<methodName>get_config<" in body[:256] else TRUE
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


class Server(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
