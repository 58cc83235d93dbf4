#!/usr/bin/env python3
"""Writes the seeds of fuzz_iotable: the simulator's demo tables and image,
pickled by CPython in every protocol the device may use (0 to 4), and a few
tables of the kinds that matter at the edges. Run from the repository root:

    python3 fuzz/make_iotable_seeds.py fuzz/corpus/fuzz_iotable
"""
import os
import pickle
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "sim"))
from simlib import demo  # noqa: E402


def seed(positions, inputs, outputs, image, protocol):
    a = pickle.dumps(inputs, protocol=protocol)
    b = pickle.dumps(outputs, protocol=protocol)
    head = struct.pack("<B", len(positions)) + b"".join(struct.pack("<h", p) for p in positions)
    return head + struct.pack("<I", len(a)) + a + struct.pack("<I", len(b)) + b + bytes(image)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    positions = [p for p, _ in demo.DEVICES]
    image = demo.initial_image()
    seeds = {}
    for protocol in range(5):
        seeds[f"demo_p{protocol}"] = seed(positions, demo.INPUTS, demo.OUTPUTS, image, protocol)
        # Entries as tuples, as a service that builds them so would send.
        tuples = {k: [tuple(e) for e in v] for k, v in demo.OUTPUTS.items()}
        seeds[f"demo_tuples_p{protocol}"] = seed(positions, demo.INPUTS, tuples, image, protocol)

    edges = {
        1: [["Wide", 23, 0, True, -1, "big"],
            ["Ranged22", 22, 1, True, -1, "little", True],
            ["IntFlag", 2, 4, None, -1, "big", 1],
            ["Bit9", 2, 6, True, 9],
            ["PastEnd", 4, 30, True, -1],
            ["Before", 3, -1, True, -1, "big"],
            ["NegLen", -4, 0, True, -1],
            ["HugeAddr", 1, 2**70, True, -1],
            ["HugeBit", 1, 0, True, 2**90, "big", True],
            ["SignBit", 1, 15, True, 40, "little", True],
            ["Longest", 4096, 0, True, -1, "big", True],
            ["OverLong", 4097, 0, True, -1],
            ["OverLongBit", 2**80, 0, True, 3]],
        7: [],
    }
    edge_image = bytes(range(256)) * 2
    for protocol in (0, 2, 4):
        seeds[f"edges_p{protocol}"] = seed([1, 7], edges, edges, edge_image, protocol)
    seeds["edges_empty_image"] = seed([1, 7], edges, edges, b"", 3)
    seeds["missing_device"] = seed([1, 9], edges, edges, edge_image, 3)

    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "fuzz/corpus/fuzz_iotable")
