// Benchmarks of the FAT reader: a recursive listing of a FAT32 volume with
// 50,000 entries (live and deleted view) and sequential content reading.
// The volume is also written to $TMPDIR/pelmore_bench_fat32_50k.img so that
// whole commands can be timed on it side by side, e.g.
//   hyperfine 'pelmore-cli --images-only --image IMG ls 0 -r' 'mdir -i IMG -/ -a ::'
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "fatfs/diskfs.h"
#include "fixtures/fatimg.h"

namespace {

using namespace pelmore;

// A drive whose sectors come from a byte vector that it holds by reference, so the vector must
// outlive the drive; Image() keeps it in a static. Sectors are always 512 bytes here: sector 10
// with count 2 covers bytes 5120 to 6143, and a request past the end returns false without
// touching the buffer.
class TBenchDrive : public TFATdrive {
 public:
  explicit TBenchDrive(const std::vector<uint8_t>& bytes) : Bytes(bytes) {}
  bool ReadSectors(uint32_t sector, uint16_t count, void* buffer, bool) override {
    const uint64_t at = static_cast<uint64_t>(sector) * 512;
    // The sum is done in 64 bits, so a sector number near 2^32 cannot wrap around and pass the
    // check.
    if (at + count * 512ull > Bytes.size()) return false;
    std::memcpy(buffer, Bytes.data() + at, count * 512u);
    return true;
  }
  const std::vector<uint8_t>& Bytes;
};

constexpr int kFolders = 100;
// Each folder gets 549 names, of which 50 are deleted again (see the loop below), leaving 100
// folders and 49,900 files live.
constexpr int kFilesPerFolder = 499;     // live: 100 folders + 49,900 files = 50,000 entries
constexpr int kDeletedPerFolder = 50;    // and 5,000 deleted files

struct TImage {
  std::vector<uint8_t> Bytes;
  // Whatever AddFile returned for /big.bin, handed later to OpenContent as the file's start,
  // together with its size in bytes.
  uint32_t BigFile = 0;
  uint32_t BigSize = 0;
};

const TImage& Image() {
  // Built once, on the first call; the benchmarks call it before their timed loops, so building
  // and writing the image is never timed.
  static const TImage image = [] {
    fatimg::VolumeParams volParams;
    volParams.type = fatimg::FatType::Fat32;
    volParams.clusterCount = 200000;
    volParams.sectorsPerCluster = 1;
    fatimg::Volume vol(volParams);
    for (int d = 0; d < kFolders; ++d) {
      const std::string folder = "/Folder number " + std::to_string(d);
      vol.AddFolder(folder);
      for (int f = 0; f < kFilesPerFolder + kDeletedPerFolder; ++f) {
        const std::string name = folder + "/Document with a long name " + std::to_string(f) + ".txt";
        vol.AddFile(name, std::string(100, 'x'));
        // The values f = 5, 16, 27, … 544 satisfy f % 11 == 5. That is 50 names per folder, and f
        // / 11 never goes past 49, so the second test never rejects one.
        if (f % 11 == 5 && f / 11 < kDeletedPerFolder) vol.Delete(name);
      }
    }
    TImage out;
    const auto big = fatimg::PatternBytes(16u << 20, 7);
    // 16 MiB of pattern bytes, which the content benchmark reads back in full.
    out.BigFile = vol.AddFile("/big.bin", big);
    out.BigSize = static_cast<uint32_t>(big.size());
    const char* tmp = std::getenv("TMPDIR");
    const auto path = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "pelmore_bench_fat32_50k.img";
    std::filesystem::remove(path);
    vol.WriteTo(path.string());
    // The benchmarks read this in-memory copy; the file on disk exists only so that outside tools
    // can be timed on the same volume.
    out.Bytes = vol.Bytes();
    return out;
  }();
  return image;
}

void ListRecursive(benchmark::State& state, bool deletedView) {
  const TImage& image = Image();
  int64_t entries = 0;
  for (auto _ : state) {
    // A new drive is made and opened in every iteration, so parsing the volume is timed together
    // with the walk.
    TBenchDrive drive(image.Bytes);
    drive.Open(true);
    auto* top = dynamic_cast<TFATDirectory*>(deletedView ? drive.DeletedDir : drive.RootDir);
    int64_t count = 0;
    // The counter starts at 0 and only grows, so the callback always returns true and the walk is
    // never cut short; count ends as the number of entries visited.
    top->ForEachEntry([](TFSObject*, void* n) { return ++*static_cast<int64_t*>(n) > 0; },
                      deletedView, true, true, &count);
    entries = count;
    benchmark::DoNotOptimize(count);
  }
  // Every iteration walks the same image, so the count from the last one stands for all of them.
  state.counters["entries"] = static_cast<double>(entries);
  state.SetItemsProcessed(state.iterations() * entries);
}

void BM_ListRecursiveLive(benchmark::State& state) { ListRecursive(state, false); }
void BM_ListRecursiveDeleted(benchmark::State& state) { ListRecursive(state, true); }

void BM_ReadContent(benchmark::State& state) {
  const TImage& image = Image();
  TBenchDrive drive(image.Bytes);
  // Opened once, outside the loop, so only the content reads are timed.
  drive.Open(true);
  std::vector<uint8_t> buffer(65536);
  for (auto _ : state) {
    // A fresh cursor restarts the read at the file's first byte in each iteration. The loop below
    // stops when a read fails or yields 0 bytes; 16 MiB in 64 KiB reads is 256 calls.
    ContentCursor cursor;
    drive.OpenContent(image.BigFile, image.BigSize, cursor);
    uint32_t n = 0;
    while (drive.ReadContent(cursor, 65536, buffer.data(), 1, n) && n > 0) benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.BigSize));
}

BENCHMARK(BM_ListRecursiveLive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListRecursiveDeleted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadContent)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
