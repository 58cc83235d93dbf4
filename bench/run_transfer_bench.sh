#!/usr/bin/env bash
# Program transfer benchmark (upload, extraction, upload memory) against
# CPython. Needs an optimised build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
if [ ! -x "$build/bin/bench_transfer" ]; then
  cmake --preset release -B "$build" >/dev/null
  cmake --build "$build" --target bench_transfer -j "$(nproc)"
fi
"$build/bin/bench_transfer" "${2:-}" 3
