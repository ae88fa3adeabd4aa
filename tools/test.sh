#!/usr/bin/env bash
# Sets up, builds and runs every test. Usage: bash tools/test.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
build=${1:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
