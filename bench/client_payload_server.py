"""Serves one pre-encoded XML-RPC reply (a byte string of SIZE bytes) from
memory, so that each request costs the server nothing but a write.

Usage: client_payload_server.py SIZE
Listens on two loopback ports and prints "PLAIN_PORT GZIP_PORT" once ready:
the first never compresses, the second sends the gzip-encoded body to every
client that accepts gzip."""
import gzip
import os
import socketserver
import sys
import threading
import xmlrpc.client
from http.server import BaseHTTPRequestHandler, HTTPServer

SIZE = int(sys.argv[1])
BODY = xmlrpc.client.dumps((xmlrpc.client.Binary(os.urandom(SIZE)),), methodresponse=True).encode()
GZIPPED = gzip.compress(BODY, compresslevel=6)


def handler(compress):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_POST(self):
            self.rfile.read(int(self.headers.get("Content-Length", "0")))
            body = BODY
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            if compress and "gzip" in (self.headers.get("Accept-Encoding") or ""):
                body = GZIPPED
                self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return Handler


class Server(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True


plain = Server(("127.0.0.1", 0), handler(False))
zipped = Server(("127.0.0.1", 0), handler(True))
threading.Thread(target=zipped.serve_forever, daemon=True).start()
print(plain.server_address[1], zipped.server_address[1], len(BODY), len(GZIPPED), flush=True)
plain.serve_forever()
