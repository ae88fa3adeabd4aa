#!/usr/bin/env bash
# The desktop program's find by name side by side with the command line's, on the 50,000-entry
# FAT32 volume of bench_fatfs:
#
#   bash bench/gui_find.sh [BUILD_DIR] [WORK_DIR] [RUNS]
#
# BUILD_DIR is a Release build folder with the desktop program (default build); bench_fatfs,
# pelmore-cli and ui_findtime are brought up to date in it. WORK_DIR (default /tmp/pelmore-find)
# receives pelmore_bench_fat32_50k.img. For each pattern it prints the median of RUNS (default 7)
# interleaved runs: the command line's whole `find` command, and ui_findtime's time from Start in
# the find dialog to the hits listed and sorted under "Searched" (QT_QPA_PLATFORM as set, else
# offscreen), and their ratio; then the load average, since the machine may be shared.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=${2:-/tmp/pelmore-find}
runs=${3:-7}
cmake --build "$build" -j2 --target bench_fatfs pelmore-cli ui_findtime >/dev/null
mkdir -p "$work"
img=$work/pelmore_bench_fat32_50k.img
if [[ ! -f $img ]]; then
  TMPDIR=$work "$build/bench/bench_fatfs" --benchmark_filter=ListRecursive --benchmark_min_time=0.01 >/dev/null
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
printf '%-8s %7s %12s %10s %6s\n' pattern hits cli_s gui_ms ratio
for pattern in '*5.txt' '*1*' '*.txt'; do
  cli=() gui=() hits=0
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$build/src/cli/pelmore-cli" --images-only --image "$img" find 0 "$pattern" >/dev/null
    cli+=($((($(date +%s%N) - start) / 1000000)))
    out=$("$build/tests/ui/ui_findtime" "$img" "$pattern" 0 2>/dev/null)
    gui+=("$(awk '$1 == "ms" {print $2}' <<<"$out")")
    hits=$(awk '$1 == "hits" {print $2}' <<<"$out")
  done
  c=$(printf '%s\n' "${cli[@]}" | median)
  g=$(printf '%s\n' "${gui[@]}" | median)
  printf '%-8s %7s %12s %10s %6s\n' "$pattern" "$hits" "$(awk -v c="$c" 'BEGIN {printf "%.3f", c / 1000}')" "$g" \
    "$(awk -v c="$c" -v g="$g" 'BEGIN {printf "%.1fx", g / c}')"
done
uptime
