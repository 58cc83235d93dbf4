#!/usr/bin/env python3
"""gantrelctl as a whole process against the simulator, timed beside a
CPython script that makes the same calls with xmlrpc.client.

    ctl_bench.py GANTRELCTL [ROUNDS]

Prints, each as a ratio against its reference measured in the same run:
  - `gantrelctl status` of one controller against the Python script doing
    system.listMethods, xmlmodus, version, plcexitcode and get_config;
  - `gantrelctl status --all` over 32 controllers (8 simulators, 4 saved
    connections each) against the slowest single `status` among them.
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
    finally:
        for p, _ in sims:
            p.terminate()
            p.wait()


if __name__ == "__main__":
    main()
