"""CPython references and fixtures for bench_transfer.

Usage:
  transfer_python.py sink                    serve plcupload (and get_config,
                                             set_kestrixrsc), print the port
  transfer_python.py makefile OUT SIZE       a half compressible file
  transfer_python.py makenoise OUT SIZE      an incompressible file
  transfer_python.py maketar OUT single SIZE | many COUNT
                                             a service-style tar.gz under sorbel/
  transfer_python.py upload PORT FILE RUNS   plcupload(Binary(gzip.compress(data)), name)
  transfer_python.py extract ARCHIVE TARGET RUNS
                                             tarfile extractall(filter="data")
The timed commands print "MEDIAN_SECONDS PEAK_GROWTH_KB"."""
import gzip
import io
import os
import random
import shutil
import statistics
import sys
import tarfile
import time
import xmlrpc.client
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from processmemory import peak_kb, reset_peak, rss_kb

TRUE = xmlrpc.client.dumps((True,), methodresponse=True).encode()
# What the upload paths need besides plcupload's true.
REPLIES = {
    b"get_config": xmlrpc.client.dumps(({},), methodresponse=True).encode(),
    b"set_kestrixrsc": xmlrpc.client.dumps((0,), methodresponse=True).encode(),
}


def content(size):
    """Program-like text and incompressible blocks, half and half."""
    rnd = random.Random(7)
    text = b"".join(b"value_%d = read_input(%d) * %d\n" % (i, i % 97, i % 13) for i in range(4096))
    out = bytearray()
    while len(out) < size:
        out += text[: 1 << 16]
        out += rnd.randbytes(1 << 16)
    return bytes(out[:size])


def sink():
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_POST(self):
            left = int(self.headers.get("Content-Length", "0"))
            reply = TRUE
            first = True
            while left > 0:
                chunk = self.rfile.read(min(left, 1 << 20))
                if not chunk:
                    break
                if first:
                    first = False
                    for method, answer in REPLIES.items():
                        if b"<methodName>" + method + b"</methodName>" in chunk[:4096]:
                            reply = answer
                left -= len(chunk)
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


def maketar(out, kind, n):
    with tarfile.open(out, "w:gz", compresslevel=6) as tar:
        def add(name, data):
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mode = 0o644
            tar.addfile(info, io.BytesIO(data))
        folder = tarfile.TarInfo("sorbel")
        folder.type = tarfile.DIRTYPE
        folder.mode = 0o755
        tar.addfile(folder)
        if kind == "single":
            add("sorbel/big.bin", content(n))
        else:
            small = content(1 << 20)
            for i in range(n):
                add("sorbel/d%03d/f%05d.py" % (i % 200, i), small[i * 37 % 4096:][: 200 + i % 800])


def upload(port, path, runs):
    proxy = xmlrpc.client.ServerProxy("http://127.0.0.1:%s/RPC2" % port)
    before = rss_kb()
    reset_peak()
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        with open(path, "rb") as f:
            data = f.read()
        assert proxy.plcupload(xmlrpc.client.Binary(gzip.compress(data)), "big.bin") is True
        times.append(time.perf_counter() - start)
        del data
    print(statistics.median(times), peak_kb() - before)


def extract(archive, target, runs):
    with open(archive, "rb") as f:
        data = f.read()
    before = rss_kb()
    reset_peak()
    times = []
    for _ in range(runs):
        shutil.rmtree(target, ignore_errors=True)
        os.makedirs(target)
        start = time.perf_counter()
        with tarfile.open(fileobj=io.BytesIO(data)) as tar:
            tar.extractall(target, filter="data")
        times.append(time.perf_counter() - start)
    shutil.rmtree(target, ignore_errors=True)
    print(statistics.median(times), peak_kb() - before)


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "sink":
        sink()
    elif cmd == "makefile":
        with open(args[0], "wb") as f:
            f.write(content(int(args[1])))
    elif cmd == "makenoise":
        left = int(args[1])
        with open(args[0], "wb") as f:
            while left > 0:
                f.write(os.urandom(min(left, 1 << 24)))
                left -= 1 << 24
    elif cmd == "maketar":
        maketar(args[0], args[1], int(args[2]))
    elif cmd == "upload":
        upload(args[0], args[1], int(args[2]))
    elif cmd == "extract":
        extract(args[0], args[1], int(args[2]))
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
