#!/usr/bin/env python3
"""Start-up benchmark of the main window.

Runs bench_startup (the main window, built as the program builds it) and
bench_bareqt (one empty Qt window) alternately, offscreen, with a temporary
home folder holding a small connection table. Prints, per program, the
median time from process start to main() (the loader: libraries, symbol
binding, static initialisers), from main() to the first paint of the window,
and in all, the resident memory after one second idle and the shared
objects mapped at the first paint (libraries and plugins: a count the
machine's load does not blur), and Gantrel's figures as ratios against the
bare program measured in the same run.

Usage: bench/startup.py [BUILD_DIR] [RUNS] [LANG]
       (default build/release, 15, C.UTF-8; de_DE.UTF-8 times the German start)
Targets: shown under 150 ms, idle memory under 60 MB."""
import json
import os
import pickle
import statistics
import subprocess
import sys
import tempfile
import time

TARGET_MS = 150.0
TARGET_MB = 60.0


def run(exe, env):
    env = dict(env, GANTREL_BENCH_T0_NS=str(time.monotonic_ns()))
    out = subprocess.run([exe], env=env, capture_output=True, text=True, timeout=60)
    if out.returncode != 0:
        sys.exit(f"{exe} failed ({out.returncode}): {out.stderr.strip()}")
    for line in out.stdout.splitlines():
        if line.startswith("{"):
            return json.loads(line)
    sys.exit(f"{exe} printed no figures: {out.stdout!r} {out.stderr!r}")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    lang = sys.argv[3] if len(sys.argv) > 3 else "C.UTF-8"
    exes = {name: os.path.join(build, "bin", name) for name in ("bench_bareqt", "bench_startup")}
    for exe in exes.values():
        if not os.access(exe, os.X_OK):
            sys.exit(f"{exe} is missing: cmake --build {build} --target bench_startup bench_bareqt")

    with tempfile.TemporaryDirectory() as home:
        os.mkdir(os.path.join(home, ".varkopyplc"))
        table = {f"plant{i}": (f"10.0.0.{i}", "55123") for i in range(1, 11)}
        with open(os.path.join(home, ".varkopyplc", "connections.dat"), "wb") as f:
            pickle.dump(table, f, protocol=3)
        env = dict(os.environ, HOME=home, QT_QPA_PLATFORM="offscreen", LANG=lang)
        env.pop("LC_ALL", None)
        env.pop("LC_MESSAGES", None)

        results = {name: [] for name in exes}
        run(exes["bench_bareqt"], env)  # warm the page cache first
        run(exes["bench_startup"], env)
        for _ in range(runs):
            for name, exe in exes.items():
                results[name].append(run(exe, env))

    for rs in results.values():
        for r in rs:
            r["after_ms"] = r["shown_ms"] - r["main_ms"]
    keys = ("main_ms", "after_ms", "shown_ms", "rss_kb", "objects")
    med = {name: {k: statistics.median(r[k] for r in rs) for k in keys}
           for name, rs in results.items()}
    print(f"start-up, median of {runs} runs each, offscreen, LANG={lang}")
    print(f"{'program':<15}{'to main()':>12}{'main->shown':>14}{'to shown':>12}{'idle RSS':>12}"
          f"{'objects':>9}")
    for name, m in med.items():
        print(f"{name:<15}{m['main_ms']:>9.1f} ms{m['after_ms']:>11.1f} ms"
              f"{m['shown_ms']:>9.1f} ms{m['rss_kb'] / 1024:>9.1f} MB{m['objects']:>9.0f}")
    g, b = med["bench_startup"], med["bench_bareqt"]
    print(f"ratio Gantrel / bare Qt: before main {g['main_ms'] / b['main_ms']:.2f}x, "
          f"after main {g['after_ms'] / b['after_ms']:.2f}x, "
          f"shown {g['shown_ms'] / b['shown_ms']:.2f}x, memory {g['rss_kb'] / b['rss_kb']:.2f}x")
    print(f"targets: shown < {TARGET_MS:.0f} ms: {'met' if g['shown_ms'] < TARGET_MS else 'MISSED'}; "
          f"memory < {TARGET_MB:.0f} MB: {'met' if g['rss_kb'] / 1024 < TARGET_MB else 'MISSED'}")


if __name__ == "__main__":
    main()
