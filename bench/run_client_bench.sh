#!/usr/bin/env bash
# Client benchmark: a 32 MiB byte-string reply (timing and memory against
# Python's xmlrpc.client and bare libcurl), then one 256 MiB reply to show
# that replies of that size decode. Needs an optimised build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
if [ ! -x "$build/bin/bench_client" ]; then
  cmake --preset release -B "$build" >/dev/null
  cmake --build "$build" --target bench_client -j "$(nproc)"
fi
"$build/bin/bench_client" $((32 << 20)) 7
echo
"$build/bin/bench_client" $((256 << 20)) 1
