"""The reference for the developer panel's "Just upload": CPython reads and
gzips each file and sends it with xmlrpc.client, after one get_config, as
the panel does.

Usage: developer_python.py URL RUNS LEVEL FILE...
Prints the median seconds of one whole push."""
import gzip
import statistics
import sys
import time
import xmlrpc.client

url, runs, level, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
proxy = xmlrpc.client.ServerProxy(url, use_builtin_types=True)


def push():
    proxy.get_config()
    for i, path in enumerate(files):
        with open(path, "rb") as f:
            data = gzip.compress(f.read(), compresslevel=level)
        assert proxy.plcupload(xmlrpc.client.Binary(data), "f%d.py" % i) is True


push()  # warm-up: connection, page cache
times = []
for _ in range(runs):
    start = time.perf_counter()
    push()
    times.append(time.perf_counter() - start)
print(statistics.median(times))
