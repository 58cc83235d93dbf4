"""Small misbehaving HTTP servers for the client's transport tests.

Usage: httpserver.py MODE [ARG]. Prints the listening port as its first line
of standard output, then one line per event:
  CONNECT              a new TCP connection
  REQUEST path ctype accept-encoding
so a test can tell what reached the server without waiting on time.
"""
import base64
import binascii
import gzip
import hashlib
import socket
import socketserver
import sys
import time
import xmlrpc.client
from http.server import BaseHTTPRequestHandler, HTTPServer

MODE = sys.argv[1]
ARG = sys.argv[2] if len(sys.argv) > 2 else ""


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def reply_xml(value):
    if isinstance(value, bytes) and len(value) > (1 << 20):
        # The standard library takes seconds per hundred megabytes to break
        # base64 into lines; the client reads it with or without them.
        return (b"<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value><base64>\n"
                + binascii.b2a_base64(value, newline=False)
                + b"\n</base64></value>\n</param>\n</params>\n</methodResponse>\n")
    return xmlrpc.client.dumps((value,), methodresponse=True, allow_none=True).encode()


TWO_VALUES = (b"<?xml version='1.0'?><methodResponse><params>"
              b"<param><value><int>1</int></value></param>"
              b"<param><value><int>2</int></value></param>"
              b"</params></methodResponse>")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        say("CONNECT")

    def log_message(self, *args):
        pass

    def send_body(self, body, status=200, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", "text/xml")
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        request = self.rfile.read(length)
        say("REQUEST %s %s %s" % (self.path, self.headers.get("Content-Type"),
                                  self.headers.get("Accept-Encoding")))
        if MODE == "echo":
            params, method = xmlrpc.client.loads(request, use_builtin_types=True)
            self.send_body(reply_xml([method, list(params)]))
        elif MODE == "echoraw":
            # The request exactly as it came, as a byte string.
            self.send_body(reply_xml(request))
        elif MODE == "dropsecond":
            # The second request is read and its connection dropped without
            # a word; every other one gets its raw text back.
            REQUESTS.append(1)
            if len(REQUESTS) == 2:
                self.close_connection = True
                return
            self.send_body(reply_xml(request))
        elif MODE == "hugelength":
            # Announces more than any reply may be, then sends a little.
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", str(1 << 31))
            self.end_headers()
            self.wfile.write(b"<?xml version='1.0'?>")
            self.wfile.flush()
            self.close_connection = True
        elif MODE == "checkbytes":
            # Whether the first argument is the test pattern of ARG bytes
            # (its base64 taken straight from the text: a full parse of a
            # few hundred megabytes would outlast the client's time-out).
            start = request.index(b"<base64>") + len(b"<base64>")
            data = base64.b64decode(request[start:request.index(b"</base64>", start)])
            self.send_body(reply_xml(len(data) == int(ARG) and
                                     hashlib.sha256(data).digest() == PATTERN_SHA))
        elif MODE == "status":
            self.send_body(b"<html>server error</html>", status=int(ARG))
        elif MODE == "raw":
            self.send_body(ARG.encode())
        elif MODE == "twovalues":
            self.send_body(TWO_VALUES)
        elif MODE == "gzip":
            # Compressed only when the client asked for it, so the reply shows
            # whether it did.
            if "gzip" in (self.headers.get("Accept-Encoding") or ""):
                self.send_body(gzip.compress(reply_xml("compressed")),
                               headers=[("Content-Encoding", "gzip")])
            else:
                self.send_body(reply_xml("plain"))
        elif MODE == "trickle":
            # A reply of ARG seconds at 4 KB a second, a quarter of a
            # second at a time: slow, steady, longer than the time-out.
            body = reply_xml("slow but steady " + "x" * (4096 * int(ARG)))
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            for i in range(0, len(body), 1024):
                self.wfile.write(body[i:i + 1024])
                self.wfile.flush()
                time.sleep(0.25)
        elif MODE == "drip":
            # A reply that never ends: one byte every ARG seconds, never
            # silent as long as the client's time-out.
            body = reply_xml("x" * 100000)
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            # A minute at most, so that a client that never gives up fails
            # its test instead of holding it for hours.
            for i in range(min(len(body), int(60 / float(ARG)))):
                self.wfile.write(body[i:i + 1])
                self.wfile.flush()
                time.sleep(float(ARG))
            self.close_connection = True
        elif MODE == "processing":
            # "102 Processing" every ARG seconds, and never a reply.
            for _ in range(int(60 / float(ARG))):
                self.wfile.write(b"HTTP/1.1 102 Processing\r\n\r\n")
                self.wfile.flush()
                time.sleep(float(ARG))
        elif MODE == "bigheader":
            # A header line longer than any client takes.
            self.send_body(reply_xml("x"), headers=[("X-Filler", "y" * 200000)])
        elif MODE == "holddrop":
            # The server's first request is answered, so the client keeps the
            # connection; every later one is held for ARG seconds and then
            # its connection is dropped without a word.
            if not ANSWERED:
                ANSWERED.append(1)
                self.send_body(reply_xml("kept"))
                return
            time.sleep(float(ARG))
            self.close_connection = True
        elif MODE == "bytes":
            self.send_body(BIG_REPLY)
        elif MODE == "gzipbytes":
            self.send_body(BIG_REPLY, headers=[("Content-Encoding", "gzip")])
        else:
            raise SystemExit("unknown mode " + MODE)


class Silent(socketserver.BaseRequestHandler):
    """Accepts, reads the request and never answers."""

    def handle(self):
        say("CONNECT")
        try:
            while self.request.recv(65536):
                pass
        except OSError:
            pass


class Server(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class SilentServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


BIG_REPLY = b""
PATTERN_SHA = b""
ANSWERED = []
REQUESTS = []


def pattern(size):
    """The test pattern: 0, 1, ... 255 over and over."""
    return bytes(range(256)) * (size // 256) + bytes(range(size % 256))


def main():
    global BIG_REPLY, PATTERN_SHA
    # Built before the port is announced, so that building it never counts
    # as the server's silence.
    if MODE in ("bytes", "gzipbytes"):
        BIG_REPLY = reply_xml(pattern(int(ARG)))
        if MODE == "gzipbytes":
            BIG_REPLY = gzip.compress(BIG_REPLY, compresslevel=1)
    if MODE == "checkbytes":
        PATTERN_SHA = hashlib.sha256(pattern(int(ARG))).digest()
    if MODE == "silent":
        server = SilentServer(("127.0.0.1", 0), Silent)
    else:
        server = Server(("127.0.0.1", 0), Handler)
    say(str(server.server_address[1]))
    server.serve_forever()


if __name__ == "__main__":
    main()
