#!/usr/bin/env python3
"""gantrelctl as a whole process against the simulator, timed beside a
CPython script that makes the same calls with xmlrpc.client.

    ctl_bench.py GANTRELCTL [ROUNDS]

Prints, each as a ratio against its reference measured in the same run:
  - `gantrelctl status` of one controller against the Python script doing
    system.listMethods, xmlmodus, version, plcexitcode and get_config;
  - `gantrelctl status --all` over 32 controllers (8 simulators, 4 saved
    connections each) against the slowest single `status` among them;
  - `gantrelctl upload` and `download` of a 64 MiB program file against
    xmlrpc.client doing the same calls, with gantrelctl's peak memory as a
    multiple of the file.
"""
import os
import pickle
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SIM = os.path.join(HERE, "..", "sim", "sorbelsim.py")

PYTHON_STATUS = r"""
import sys, xmlrpc.client
s = xmlrpc.client.ServerProxy("http://127.0.0.1:%s/RPC2" % sys.argv[1])
methods = s.system.listMethods()
level = s.xmlmodus()
version = [int(p) for p in s.version().split(".")]
code = s.plcexitcode()
program = s.get_config().get("plcprogram", "none.py")
print("RUNNING" if code == -1 else code, ".".join(map(str, version)), level, program)
"""


def start_sim():
    p = subprocess.Popen([sys.executable, SIM, "--port", "0", "--log-interval", "0"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = p.stdout.readline()
    port = int(line.split()[3].split(":")[1])
    return p, port


def timed(cmd, env=None):
    t = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, env=env)
    return time.perf_counter() - t


def median(cmd, rounds, env=None):
    timed(cmd, env)  # warm the page cache
    return statistics.median(timed(cmd, env) for _ in range(rounds))


PYTHON_UPLOAD = r"""
import gzip, sys, xmlrpc.client
s = xmlrpc.client.ServerProxy("http://127.0.0.1:%s/RPC2" % sys.argv[1])
with open(sys.argv[2], "rb") as f:
    data = f.read()
assert s.plcupload(xmlrpc.client.Binary(gzip.compress(data, 6)), "big.bin") is True
"""

PYTHON_DOWNLOAD = r"""
import sys, xmlrpc.client
s = xmlrpc.client.ServerProxy("http://127.0.0.1:%s/RPC2" % sys.argv[1])
with open(sys.argv[2], "wb") as f:
    f.write(s.plcdownload("tar", False).data)
"""


def timed_memory(cmd, env=None):
    """Wall time and peak resident memory (bytes) of one run."""
    t = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(p.pid, 0)
    elapsed = time.perf_counter() - t
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        raise SystemExit("failed: %s" % " ".join(cmd))
    return elapsed, usage.ru_maxrss * 1024


def transfers(ctl, rounds, env, work):
    size = 64 << 20
    big = os.path.join(work, "big.bin")
    with open(big, "wb") as f:
        # Half random, half repetitive: gzip has real work, as with a program.
        f.write(os.urandom(size // 2) + bytes(range(256)) * (size // 512))
    p, port = start_sim()
    try:
        target = "127.0.0.1:%d" % port
        runs = [timed_memory([ctl, "-c", target, "upload", big], env) for _ in range(rounds)]
        ours = statistics.median(r[0] for r in runs)
        peak = max(r[1] for r in runs)
        theirs = statistics.median(
            timed_memory([sys.executable, "-c", PYTHON_UPLOAD, str(port), big])[0] for _ in range(rounds))
        print("upload 64 MiB: gantrelctl %.0f ms, CPython xmlrpc.client %.0f ms, ratio %.2f; "
              "peak memory %.2f x the file (target <= 1.05)" % (ours * 1e3, theirs * 1e3, ours / theirs, peak / size))
        dest = os.path.join(work, "down.tar.gz")
        runs = [timed_memory([ctl, "-c", target, "download", dest, "--overwrite"], env)
                for _ in range(rounds)]
        ours = statistics.median(r[0] for r in runs)
        peak = max(r[1] for r in runs)
        theirs = statistics.median(
            timed_memory([sys.executable, "-c", PYTHON_DOWNLOAD, str(port), dest])[0]
            for _ in range(rounds))
        print("download (64 MiB program, %.0f MiB archive): gantrelctl %.0f ms, CPython "
              "xmlrpc.client %.0f ms, ratio %.2f; peak memory %.2f x the largest file"
              % (os.path.getsize(dest) / (1 << 20), ours * 1e3, theirs * 1e3, ours / theirs, peak / size))
    finally:
        p.terminate()
        p.wait()


def main():
    ctl = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    sims = [start_sim() for _ in range(8)]
    try:
        with tempfile.TemporaryDirectory() as home:
            os.makedirs(os.path.join(home, ".varkopyplc"))
            table = {}
            for i in range(32):
                table["plc%02d" % i] = ("127.0.0.1", str(sims[i % 8][1]))
            with open(os.path.join(home, ".varkopyplc", "connections.dat"), "wb") as f:
                pickle.dump(table, f, protocol=3)
            env = dict(os.environ, HOME=home)

            port = sims[0][1]
            ours = median([ctl, "-c", "127.0.0.1:%d" % port, "status"], rounds, env)
            theirs = median([sys.executable, "-c", PYTHON_STATUS, str(port)], rounds)
            print("status, one controller: gantrelctl %.1f ms, CPython xmlrpc.client %.1f ms, "
                  "ratio %.2f (target <= 0.5)" % (ours * 1e3, theirs * 1e3, ours / theirs))

            singles = [median([ctl, "-c", "plc%02d" % i, "status"], max(3, rounds // 3), env)
                       for i in range(32)]
            slowest = max(singles)
            everything = median([ctl, "--all", "status"], rounds, env)
            print("status --all, 32 controllers: %.1f ms, slowest single %.1f ms, "
                  "ratio %.2f (target <= 1.5)" % (everything * 1e3, slowest * 1e3, everything / slowest))
            transfers(ctl, max(3, rounds // 3), env, home)
    finally:
        for p, _ in sims:
            p.terminate()
            p.wait()


if __name__ == "__main__":
    main()
