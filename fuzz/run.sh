#!/usr/bin/env bash
# Runs every fuzz target with libFuzzer for a while and reports its coverage at
# the start (after the corpus is loaded) and at the end.
#
#   fuzz/run.sh [MINUTES] [TARGET...]       default: 5 minutes, every target
#
# Environment: BUILD (build folder, default build-fuzz), JOBS (targets run at
# once, default 1), PELMORE_FUZZ_ENGINE=OFF builds with only the harnesses
# instrumented (to compare). Needs clang. New inputs go to BUILD/corpus/NAME
# (the committed corpus under fuzz/corpus is only read); crashes to
# BUILD/crashes/NAME: copy one to tests/data/regress/NAME/ once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-5}"
shift || true
build="${BUILD:-build-fuzz}"
jobs="${JOBS:-1}"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DPELMORE_LIBFUZZER=ON -DPELMORE_FUZZ_ENGINE="${PELMORE_FUZZ_ENGINE:-ON}" \
      -DPELMORE_BUILD_GUI=OFF -DPELMORE_BUILD_BENCH=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/fuzz_*.cpp; do n=$(basename "$f" .cpp); targets+=("${n#fuzz_}"); done
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null

run_one() {
  local name="$1" work="$build/corpus/$1" log="$build/logs/$1.log"
  mkdir -p "$work" "$build/crashes/$name" "$build/logs"
  "$build/fuzz/fuzz_$name" "$work" "fuzz/corpus/$name" \
      -max_total_time=$((minutes * 60)) -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/crashes/$name/" >"$log" 2>&1 || true
  # libFuzzer prints "cov: N" on every status line: INITED is the start.
  local start end
  start=$(grep -m1 'INITED' "$log" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
  end=$(grep -E '#[0-9]+.*cov: ' "$log" | tail -1 | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
  local crashes
  crashes=$(find "$build/crashes/$name" -type f | wc -l)
  printf '%s\tstart %s\tend %s\tcrashes %s\n' "$name" "${start:-?}" "${end:-?}" "$crashes"
}

printf 'target\tcoverage at start\tcoverage after %s min\tcrashes\n' "$minutes"
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
done
wait
