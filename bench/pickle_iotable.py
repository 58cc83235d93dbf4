"""IO table as the device service pickles it, and CPython's own timing.

  pickle_iotable.py write PATH   writes the protocol-4 pickle to PATH
  pickle_iotable.py time PATH    prints the median seconds per pickle.loads
                                 of PATH, wall clock then process time, and
                                 the same for pickle.dumps (protocol 3)
"""
import pickle
import sys
import time
import timeit


def io_table():
    # 64 devices of 256 entries: [name, length, address, 0, bit, order, signed]
    table = {}
    for dev in range(64):
        entries = []
        for i in range(256):
            whole = i % 4 == 3
            entries.append(["Module%02d.Channel%03d" % (dev, i), 2 if whole else 1,
                            dev * 512 + i // 8, 0, -1 if whole else i % 8, "little", False])
        table[dev] = entries
    return table


def median_per_call(fn, clock):
    timer = timeit.Timer(fn, timer=clock)
    number, _ = timer.autorange()
    runs = sorted(timer.repeat(repeat=7, number=number))
    return runs[len(runs) // 2] / number


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "write":
        with open(path, "wb") as f:
            f.write(pickle.dumps(io_table(), protocol=4))
    elif mode == "time":
        with open(path, "rb") as f:
            data = f.read()
        value = pickle.loads(data)
        for fn in (lambda: pickle.loads(data), lambda: pickle.dumps(value, protocol=3)):
            for clock in (time.perf_counter, time.process_time):
                print(median_per_call(fn, clock))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
