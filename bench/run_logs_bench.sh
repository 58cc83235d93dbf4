#!/usr/bin/env bash
# Log window benchmark. Every figure is a ratio against a reference measured
# in the same run (medians of RUNS; gaps and memory the worst of them):
#  - full load of a 64 MiB mixed UTF-8 log against the bare ServiceClient
#    loop and against CPython's xmlrpc.client (loop, join, decode), wall
#    time and CPU time of our process apart, the fetch (time in calls)
#    apart from the display (the rest);
#  - the longest gap of a 10 ms heartbeat during that load, a resize of the
#    full pane, a find through all of it and "Clear screen";
#  - peak memory growth against the log size, and the resident memory after
#    "Clear screen" against the start;
#  - a 2 MiB log that is one single line against an ordinary 2 MiB log;
#  - a 1 KiB poll into a pane of 64 MiB against one of 1 MiB, and a poll
#    that extends a last line of 4 MiB against one of a short last line;
#  - a pane at its scrollback cap (CAP_MIB, 64 by default) fed 1 MB a
#    second for CAP_SECONDS (60): the most resident memory against that
#    at the start, and the longest gap.
# Needs an optimised build. Wall times suffer on a loaded machine; the CPU
# times and the memory figures much less.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-3}
size=$((64 << 20))
if [ ! -x "$build/bin/bench_logs" ]; then
  cmake --preset release -B "$build" >/dev/null
  cmake --build "$build" --target bench_logs -j "$(nproc)"
fi
bench=$build/bin/bench_logs
python=${PYTHON:-python3}
exec 3< <("$python" bench/log_server.py "$size")
read -r port <&3
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
worst() { sort -g | tail -1; }
declare -A col
add() { col[$1]+="$2"$'\n'; }
for _ in $(seq "$runs"); do
  read -r s _ < <("$python" bench/log_python.py "http://127.0.0.1:$port/RPC2"); add py "$s"
  read -r s c _ < <("$bench" bare "$port"); add bare "$s"; add barecpu "$c"
  read -r s f c g m rg fs fg cg cm st ac < <("$bench" window "$port" "$size")
  add win "$s"; add fetch "$f"; add wincpu "$c"; add gap "$g"; add mem "$m"; add rgap "$rg"
  add find "$fs"; add fgap "$fg"; add cgap "$cg"; add cms "$cm"; add start "$st"; add after "$ac"
  read -r s c g m < <("$bench" memory lines $((2 << 20))); add lines "$s"; add linescpu "$c"; add linesmem "$m"
  read -r s c g m < <("$bench" memory oneline $((2 << 20))); add one "$s"; add onecpu "$c"; add onegap "$g"; add onemem "$m"
done
m() { printf '%s' "${col[$1]}" | median; }
w() { printf '%s' "${col[$1]}" | worst; }
read -r small large < <("$bench" append)
read -r early late < <("$bench" growing)
read -r cstart cmost cgap < <("$bench" capped "${CAP_MIB:-64}" "${CAP_SECONDS:-60}")
awk -v w="$(m win)" -v b="$(m bare)" -v p="$(m py)" -v f="$(m fetch)" -v wc="$(m wincpu)" -v bc="$(m barecpu)" \
    -v g="$(w gap)" -v mem="$(w mem)" -v s="$size" -v rg="$(w rgap)" -v fs="$(m find)" -v fg="$(w fgap)" \
    -v cg="$(w cgap)" -v cm="$(w cms)" -v st="$(m start)" -v ac="$(w after)" -v l="$(m lines)" -v lc="$(m linescpu)" \
    -v o="$(m one)" -v oc="$(m onecpu)" -v og="$(w onegap)" -v om="$(w onemem)" -v lm="$(w linesmem)" \
    -v a1="$small" -v a64="$large" -v e="$early" -v lt="$late" \
    -v cs="$cstart" -v cmo="$cmost" -v cgp="$cgap" 'BEGIN {
  printf "full load, window / bare ServiceClient loop (wall):     %.2fx (target <= 1.2)\n", w / b
  printf "  fetch (time in calls) / bare loop:                    %.2fx\n", f / b
  printf "  display (the rest) / bare loop:                       %.2fx\n", (w - f) / b
  printf "  CPU time of the window / of the bare loop:            %.2fx\n", wc / bc
  printf "full load, window / CPython loop+join+decode (wall):    %.2fx (target <= 0.6)\n", w / p
  printf "longest heartbeat gap during the load / 50 ms:          %.2fx (target <= 1.0)\n", g / 50
  printf "peak memory growth / log size:                          %.2fx (target <= 1.5)\n", mem * 1024 / s
  printf "resident memory after Clear screen / at the start:      %.2fx (target <= 1.1)\n", ac / st
  printf "longest gap, resize of the full pane / 50 ms:           %.2fx (target <= 1.0)\n", rg / 50
  printf "longest gap, find through 64 MiB / 50 ms:               %.2fx (target <= 1.0; the find took %.2fx the load)\n", fg / 50, fs / w
  printf "longest gap, Clear screen of the full pane / 50 ms:     %.2fx (target <= 1.0; the click itself %.2fx)\n", cg / 50, cm / 50
  printf "2 MiB one-line log / 2 MiB of lines (wall):             %.2fx (target ~ 1)\n", o / l
  printf "  CPU time, one line / lines:                           %.2fx\n", oc / lc
  printf "  longest gap, one line / 50 ms:                        %.2fx\n", og / 50
  printf "  peak memory growth, one line / lines:                 %.2fx\n", om / lm
  printf "1 KiB poll, pane of 64 MiB / pane of 1 MiB:             %.2fx (target <= 1.5)\n", a64 / a1
  printf "1 KiB poll, last line of 4 MiB / short last line:       %.2fx (target ~ 1)\n", lt / e
  printf "at the cap, growing 1 MB/s: most resident / at start:   %.2fx (target <= 1.1)\n", cmo / cs
  printf "  longest gap / 50 ms:                                  %.2fx (target <= 1.0)\n", cgp / 50
}'
