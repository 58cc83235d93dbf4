"""Python's own XML-RPC client on the same reply: the reference the C++
client is measured against.

Usage: client_python.py URL RUNS
Prints "MEDIAN_SECONDS PEAK_GROWTH_KB SIZE": the median time of one call of
get_procimg, the growth of peak resident memory over the resident size before
the first call, and the size of the byte string received."""
import statistics
import sys
import time
import xmlrpc.client

from processmemory import peak_kb, reset_peak, rss_kb

url, runs = sys.argv[1], int(sys.argv[2])

proxy = xmlrpc.client.ServerProxy(url, use_builtin_types=True)
before = rss_kb()
reset_peak()
times = []
size = 0
for _ in range(runs):
    start = time.perf_counter()
    data = proxy.get_procimg()
    times.append(time.perf_counter() - start)
    size = len(data)
    del data
peak = peak_kb() - before
print(statistics.median(times), peak, size)
