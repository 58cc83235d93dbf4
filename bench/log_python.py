"""Python's own XML-RPC client reading the whole log: the loop of calls, the
join and the decode, as a reference for the log window's full load.

Usage: log_python.py URL
Prints "SECONDS SIZE"."""
import sys
import time
import xmlrpc.client

proxy = xmlrpc.client.ServerProxy(sys.argv[1], use_builtin_types=True)
start = time.perf_counter()
blocks, position = [], 0
while True:
    data = proxy.load_plclog(position, 16384)
    blocks.append(data)
    position += len(data)
    if len(data) < 16384:
        break
text = b"".join(blocks).decode("utf-8")
print(time.perf_counter() - start, position, flush=True)
