#!/usr/bin/env bash
# Start-up in instructions, which the machine's load does not change: runs
# bench_bareqt and bench_startup once each under callgrind, offscreen, and
# prints the instructions executed before main() (loader, symbol binding,
# static initialisers) and from main() to the end of the window's first
# paint, with Gantrel's as ratios against the bare window's. The home folder
# holds the small connection table that bench/startup.py uses. The bare
# window draws no text, so it never starts the font system, which Gantrel's
# first layout does: most of the gap after main() is that.
#
# Usage: bench/startup_instructions.sh [BUILD_DIR] [LANG]
#        (default build/release, C.UTF-8). Needs valgrind.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
lang=${2:-C.UTF-8}
command -v valgrind >/dev/null || { echo "valgrind is missing" >&2; exit 1; }
for name in bench_bareqt bench_startup; do
  [ -x "$build/bin/$name" ] || {
    echo "$build/bin/$name is missing: cmake --build $build --target bench_startup bench_bareqt" >&2
    exit 1
  }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/.varkopyplc"
"${PYTHON:-python3}" -c '
import pickle, sys
table = {f"plant{i}": (f"10.0.0.{i}", "55123") for i in range(1, 11)}
with open(sys.argv[1], "wb") as f:
    pickle.dump(table, f, protocol=3)
' "$work/home/.varkopyplc/connections.dat"

declare -A before after
for name in bench_bareqt bench_startup; do
  # One profile part up to main(), one up to the end of the first paint.
  env -u LC_ALL -u LC_MESSAGES HOME="$work/home" LANG="$lang" QT_QPA_PLATFORM=offscreen \
    valgrind --tool=callgrind --callgrind-out-file="$work/$name.out" \
      --dump-before=main '--dump-after=QWidgetRepaintManager::paintAndFlush()' \
      "$build/bin/$name" >/dev/null 2>"$work/$name.log" ||
    { cat "$work/$name.log" >&2; exit 1; }
  before[$name]=$(awk '/^summary:/ {print $2}' "$work/$name.out.1")
  after[$name]=$(awk '/^summary:/ {print $2}' "$work/$name.out.2")
done

echo "start-up in instructions, offscreen, LANG=$lang"
printf '%-15s%14s%16s%14s\n' program "before main" "main->painted" total
for name in bench_bareqt bench_startup; do
  awk -v n="$name" -v b="${before[$name]}" -v a="${after[$name]}" \
    'BEGIN { printf "%-15s%12.1f M%14.1f M%12.1f M\n", n, b / 1e6, a / 1e6, (b + a) / 1e6 }'
done
awk -v gb="${before[bench_startup]}" -v ga="${after[bench_startup]}" \
    -v bb="${before[bench_bareqt]}" -v ba="${after[bench_bareqt]}" \
  'BEGIN { printf "ratio Gantrel / bare Qt: before main %.2fx, after main %.2fx, total %.2fx\n",
           gb / bb, ga / ba, (gb + ga) / (bb + ba) }'
