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
cli=(./build/src/cli/pelmore-cli --images-only --image build/demo.img)
show() { echo; echo "== $1"; shift; "${cli[@]}" "$@"; }
show "disks" devices
show "volumes in the partition tables" drives
show "volume 0 with its deleted entries" ls 0 / -r --deleted
show "lost folders and files on volume 0" find-lost 0
show "lost volumes in the first 100000 sectors of disk 0" find-drives 0
show "the volume rebuilt without its boot sector" find-drives 0 --start 136000 --end 196607 then ls 3 / -r
