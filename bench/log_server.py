"""A minimal log service: answers load_plclog with slices of a generated log
of SIZE bytes of mixed UTF-8 text (ASCII lines with umlauts, euro signs,
CJK and emoji), and load_applog with nothing. HTTP/1.1 with keep-alive, as
both clients measured against it reuse their connection.

Usage: log_server.py SIZE
Prints "PORT" once ready."""
import socketserver
import sys
import xmlrpc.client
from http.server import BaseHTTPRequestHandler, HTTPServer

SIZE = int(sys.argv[1])


def make_log(size):
    words = ["Temperatur", "Größe", "Ventil", "€", "状态", "正常", "🙂", "cycle", "counter=",
             "ok", "Übertragung", "Straße"]
    lines, total, i = [], 0, 0
    while total < size:
        line = f"2026-12-16 01:{i // 60 % 60:02d}:{i % 60:02d} INFO " + " ".join(
            words[(i + k) % len(words)] for k in range(6 + i % 5)) + f" {i}\n"
        data = line.encode("utf-8")
        lines.append(data)
        total += len(data)
        i += 1
    return b"".join(lines)[:size]


LOG = make_log(SIZE)
EMPTY = xmlrpc.client.dumps((xmlrpc.client.Binary(b""),), methodresponse=True).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in two writes; without this each reply waits
    # for the client's delayed acknowledgement.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def do_POST(self):
        params, method = xmlrpc.client.loads(self.rfile.read(int(self.headers["Content-Length"])))
        if method == "load_plclog":
            start, count = params
            body = xmlrpc.client.dumps((xmlrpc.client.Binary(LOG[start:start + count]),),
                                      methodresponse=True).encode()
        else:
            body = EMPTY
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
