#!/usr/bin/env bash
# Sets up, builds, writes the demo disk image and opens it: in the desktop program
# when a display is available, otherwise as the command-line demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
./build/tools/mkdemo/mkdemo build/demo.img
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/src/ui/pelmore ]; then
  exec ./build/src/ui/pelmore build/demo.img
fi
cli=./build/src/cli/pelmore-cli
echo "== disks and volumes of the demo image"
$cli --images-only --image build/demo.img drives || true
echo "== deleted entries of the first volume"
$cli --images-only --image build/demo.img ls 0 / -r --deleted || true
