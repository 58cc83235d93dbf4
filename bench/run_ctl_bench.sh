#!/usr/bin/env bash
# gantrelctl status against CPython's xmlrpc.client, and status --all over 32
# simulated controllers against the slowest single one. Needs an optimised
# build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
if [ ! -x "$build/bin/gantrelctl" ]; then
  cmake --preset release -B "$build" >/dev/null
  cmake --build "$build" --target gantrelctl -j "$(nproc)"
fi
python3 bench/ctl_bench.py "$build/bin/gantrelctl" "${2:-15}"
