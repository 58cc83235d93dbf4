#!/usr/bin/env bash
# Log window benchmark: full load of a 64 MiB mixed UTF-8 log against the bare
# ServiceClient loop and against CPython's xmlrpc.client (loop, join,
# decode), the longest heartbeat gap and peak memory during that load, and a
# 1 KiB poll into a pane holding 64 MiB against one holding 1 MiB. Every
# figure is a ratio against a reference measured in this run (medians of
# RUNS). Needs an optimised build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-3}
size=$((64 << 20))
if [ ! -x "$build/bin/bench_logs" ]; then
  cmake --preset release -B "$build" >/dev/null
  cmake --build "$build" --target bench_logs -j "$(nproc)"
fi
python=${PYTHON:-python3}
exec 3< <("$python" bench/log_server.py "$size")
read -r port <&3
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
py=() bare=() win=() gap=() mem=()
for _ in $(seq "$runs"); do
  read -r s _ < <("$python" bench/log_python.py "http://127.0.0.1:$port/RPC2"); py+=("$s")
  read -r s _ < <("$build/bin/bench_logs" bare "$port"); bare+=("$s")
  read -r s g m < <("$build/bin/bench_logs" window "$port" "$size"); win+=("$s"); gap+=("$g"); mem+=("$m")
done
tpy=$(printf '%s\n' "${py[@]}" | median)
tbare=$(printf '%s\n' "${bare[@]}" | median)
twin=$(printf '%s\n' "${win[@]}" | median)
tgap=$(printf '%s\n' "${gap[@]}" | sort -g | tail -1)
tmem=$(printf '%s\n' "${mem[@]}" | sort -g | tail -1)
read -r small large < <("$build/bin/bench_logs" append)
awk -v w="$twin" -v b="$tbare" -v p="$tpy" -v g="$tgap" -v m="$tmem" -v s="$size" \
    -v a1="$small" -v a64="$large" 'BEGIN {
  printf "full load, window / bare ServiceClient loop:    %.2fx (target <= 1.3)\n", w / b
  printf "full load, window / CPython loop+join+decode:   %.2fx (target <= 1.0)\n", w / p
  printf "1 KiB poll, pane of 64 MiB / pane of 1 MiB:     %.2fx (target <= 1.5)\n", a64 / a1
  printf "longest gap of a 10 ms heartbeat / 100 ms:      %.2fx (target <= 1.0)\n", g / 100
  printf "peak memory growth / log size:                  %.2fx (target <= 4.0)\n", m * 1024 / s
}'
