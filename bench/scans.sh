#!/usr/bin/env bash
# Whole-command timings of the long scans and of saving, side by side with cat and cp.
#
#   bash bench/scans.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR is a Release build folder (default build-bench, configured when new); pelmore-cli
# is brought up to date in it. WORK_DIR (default /tmp/pelmore-scans) receives:
#   scan.img  2.25 GB FAT32 (4 KiB clusters): 1 GiB of random data in a deleted file, a live
#             folder with 100 MiB, the rest free (zeros), written densely as a disk dump is
#   lost4g.img   4 GiB disk without table and boot sectors (1 GiB deleted random data)
#   rand4g.img   4 GiB FAT32 over random bytes; wiped4g.img the same without boot sectors
#   save.img  1.2 GB FAT32 with four live 256 MiB files, and their originals in files/
# PELMORE_BENCH_CPU picks the processor the runs are pinned to (default: the last one).
# Needs mkfs.fat, mtools and hyperfine. As root the page cache is dropped once and the images
# read back, so that they sit in the cache as any file read from disk does.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
work=${2:-/tmp/pelmore-scans}
cli=$build/src/cli/pelmore-cli

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELMORE_BUILD_GUI=OFF >/dev/null
fi
cmake --build "$build" -j2 --target pelmore-cli >/dev/null
mkdir -p "$work"
cd "$work"

if [[ ! -f scan.img ]]; then
  echo "writing scan.img" >&2
  mkfs.fat -C -F 32 -s 8 -n SCAN sparse.img 2200000 >/dev/null
  head -c 1073741824 /dev/urandom >r1g.bin
  head -c 104857600 /dev/urandom >r100m.bin
  mcopy -i sparse.img r1g.bin ::/R1G.BIN
  mmd -i sparse.img ::/KEEP
  mcopy -i sparse.img r100m.bin ::/KEEP/LIVE.BIN
  mdel -i sparse.img ::/R1G.BIN
  cp --sparse=never sparse.img scan.img
  rm -f sparse.img r1g.bin r100m.bin
fi
if [[ ! -f lost4g.img ]]; then
  # 4 GiB disk whose table and both FAT32 boot sectors are gone: the lost-drive search
  # analyses every sector of it (nothing is listed, nothing can be rebuilt).
  echo "writing lost4g.img" >&2
  truncate -s 4G sparse.img
  printf 'label: dos\nunit: sectors\nstart=2048, type=c\n' | sfdisk -q --no-reread --no-tell-kernel sparse.img
  mkfs.fat -F 32 -s 8 -n LOST4G --offset 2048 -h 2048 sparse.img >/dev/null
  head -c 1073741824 /dev/urandom >r1g.bin
  head -c 104857600 /dev/urandom >r100m.bin
  mcopy -i sparse.img@@1048576 r1g.bin ::/R1G.BIN
  mmd -i sparse.img@@1048576 ::/KEEP
  mcopy -i sparse.img@@1048576 r100m.bin ::/KEEP/LIVE.BIN
  mdel -i sparse.img@@1048576 ::/R1G.BIN
  dd if=/dev/zero of=sparse.img bs=1 seek=446 count=64 conv=notrunc status=none
  dd if=/dev/zero of=sparse.img bs=512 seek=2048 count=1 conv=notrunc status=none
  dd if=/dev/zero of=sparse.img bs=512 seek=2054 count=1 conv=notrunc status=none
  cp --sparse=never sparse.img lost4g.img
  rm -f sparse.img r1g.bin r100m.bin
fi
if [[ ! -f rand4g.img ]]; then
  # 4 GiB FAT32 over random bytes: every cluster is free and holds data, so the
  # lost-data search tests each of them as a folder and for a file type.
  echo "writing rand4g.img" >&2
  head -c 4294967296 /dev/urandom >rand4g.img
  mkfs.fat -F 32 -s 8 -n RAND rand4g.img >/dev/null
fi
if [[ ! -f wiped4g.img ]]; then
  # The same with both boot sectors zeroed: the lost-drive search tests every
  # sector of random data for a FAT.
  echo "writing wiped4g.img" >&2
  cp rand4g.img wiped4g.img
  dd if=/dev/zero of=wiped4g.img bs=512 count=1 conv=notrunc status=none
  dd if=/dev/zero of=wiped4g.img bs=512 seek=6 count=1 conv=notrunc status=none
fi
if [[ ! -f save.img ]]; then
  echo "writing save.img" >&2
  mkdir -p files
  for i in 1 2 3 4; do head -c 268435456 /dev/urandom >"files/F$i.BIN"; done
  mkfs.fat -C -F 32 -s 8 -n SAVE sparse.img 1200000 >/dev/null
  mmd -i sparse.img ::/D
  mcopy -i sparse.img files/F1.BIN files/F2.BIN files/F3.BIN files/F4.BIN ::/D/
  cp --sparse=never sparse.img save.img
  rm -f sparse.img
fi

if [[ $(id -u) == 0 ]]; then
  sync
  echo 3 >/proc/sys/vm/drop_caches
fi
cat scan.img lost4g.img rand4g.img wiped4g.img save.img files/* >/dev/null

# One processor for every run: a run moved between processors halfway loses its caches,
# which makes the spread larger than the differences measured.
pin=()
command -v taskset >/dev/null && pin=(taskset -c "${PELMORE_BENCH_CPU:-$(($(nproc) - 1))}")

sectors=$(($(stat -c %s scan.img) / 512 - 1))
"${pin[@]}" hyperfine -N -w 2 -r 20 \
  "cat scan.img" \
  "$cli --images-only --image scan.img find-lost 0" \
  "$cli --images-only --image scan.img find-drives 0 --end $sectors"

# The whole-disk lost-drive search (its default range) beside cat, on the 4 GiB disk.
"${pin[@]}" hyperfine -N -w 1 -r 10 \
  "cat lost4g.img" \
  "$cli --images-only --image lost4g.img find-drives 0"

# Random data throughout: the lost-data search with size walking, and the whole-disk
# lost-drive search of the same bytes without their boot sectors.
"${pin[@]}" hyperfine -N -w 1 -r 5 \
  "cat rand4g.img" \
  "$cli --images-only --image rand4g.img find-lost 0" \
  "cat wiped4g.img" \
  "$cli --images-only --image wiped4g.img find-drives 0"

"${pin[@]}" hyperfine -w 1 -r 5 \
  -p "rm -rf out && mkdir out" "cp -r files out/" \
  -p "rm -rf out && mkdir out" "$cli --images-only --image save.img save 0 /D --to out --overwrite yes"
cmp files/F4.BIN out/D/F4.BIN
rm -rf out
