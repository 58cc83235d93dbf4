"""Watch-mode tables and CPython's own decoding loop, for bench_watch.

  watch_decode.py write DIR   writes inputs.pickle, outputs.pickle (64 devices,
                              128 inputs and 128 outputs each) and image.bin
                              (32 KiB) to DIR
  watch_decode.py time DIR    prints the median process seconds of decoding
                              every IO once, as the service's own runtime would
"""
import os
import pickle
import random
import sys
import time
import timeit

DEVICES = 64
PER_TABLE = 128
IMAGE_SIZE = 32 * 1024


def entry(rnd, dev, i, base):
    name = "M%02d.%s%03d" % (dev, "IO"[base // 256], i)
    address = dev * 512 + base + (i * 2) % 256
    kind = i % 4
    if kind == 0:
        return [name, 1, address, True, i % 8]
    if kind == 1:
        return [name, 2, address, True, -1, "big", rnd.random() < 0.5]
    if kind == 2:
        return [name, 4, address, False, -1, "little", False]
    return [name, 1, address, True, -1]


def tables():
    rnd = random.Random(5)
    inputs = {d: [entry(rnd, d, i, 0) for i in range(PER_TABLE)] for d in range(DEVICES)}
    outputs = {d: [entry(rnd, d, i, 256) for i in range(PER_TABLE)] for d in range(DEVICES)}
    image = bytes(rnd.getrandbits(8) for _ in range(IMAGE_SIZE))
    return inputs, outputs, image


def decode_all(inputs, outputs, image):
    out = []
    for table in (inputs, outputs):
        for entries in table.values():
            for e in entries:
                order = e[5] if len(e) > 5 else "little"
                signed = len(e) > 6 and bool(e[6])
                v = int.from_bytes(image[e[2]:e[2] + e[1]], order, signed=signed)
                out.append(((v >> e[4]) & 1 == 1) if e[4] >= 0 else v)
    return out


def main():
    mode, folder = sys.argv[1], sys.argv[2]
    if mode == "write":
        inputs, outputs, image = tables()
        for name, data in (("inputs.pickle", pickle.dumps(inputs, protocol=4)),
                           ("outputs.pickle", pickle.dumps(outputs, protocol=4)),
                           ("image.bin", image)):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    elif mode == "time":
        with open(os.path.join(folder, "inputs.pickle"), "rb") as f:
            inputs = pickle.load(f)
        with open(os.path.join(folder, "outputs.pickle"), "rb") as f:
            outputs = pickle.load(f)
        with open(os.path.join(folder, "image.bin"), "rb") as f:
            image = f.read()
        timer = timeit.Timer(lambda: decode_all(inputs, outputs, image), timer=time.process_time)
        number, _ = timer.autorange()
        runs = sorted(timer.repeat(repeat=7, number=number))
        print(runs[len(runs) // 2] / number)


if __name__ == "__main__":
    main()
