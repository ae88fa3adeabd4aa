// Sector-by-sector reading of a 1 GiB image through TDevice::ReadSectors with
// the read-ahead cache, beside `cat IMAGE > /dev/null`, both on a warm page
// cache. Set PELMORE_BENCH_IMAGE to use an existing image; otherwise one is
// written once under $TMPDIR (or /tmp) and kept for later runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/helpers.h"
#include "platform/sources.h"
#include "storage/device.h"
#include "storage/diskaccess.h"

namespace {

// 1 GiB, that is 2,097,152 sectors of 512 bytes.
constexpr uint64_t kImageBytes = 1ull << 30;

const std::string& ImagePath() {
  // Computed once. A path from PELMORE_BENCH_IMAGE is used as it is, without a size check; the
  // default image is rewritten when it is missing or its size is not exactly 1 GiB. With an
  // error_code, file_size returns -1 cast to unsigned instead of throwing, which also fails the
  // check.
  static const std::string path = [] {
    if (const char* p = std::getenv("PELMORE_BENCH_IMAGE")) return std::string(p);
    const char* tmp = std::getenv("TMPDIR");
    const std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelmore-bench-1g.img";
    std::error_code ec;
    if (std::filesystem::file_size(p, ec) != kImageBytes) {
      // Real data, not a sparse file, so that the page cache holds every byte.
      const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      std::vector<uint8_t> chunk(1 << 20);
      for (uint64_t off = 0; fd >= 0 && off < kImageBytes; off += chunk.size()) {
        // Each 8-byte word holds its own offset in the file: the word at 1 MiB + 16 holds
        // 1,048,592, so no two chunks are alike.
        for (size_t i = 0; i < chunk.size(); i += 8) *reinterpret_cast<uint64_t*>(&chunk[i]) = off + i;
        // A short write stops the loop; the image is then short and gets rewritten on the next
        // run.
        if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
      }
      if (fd >= 0) ::close(fd);
    }
    return p;
  }();
  return path;
}

// The path is put in single quotes, so spaces in it reach the shell as one word.
std::string CatCommand() { return "cat '" + ImagePath() + "' > /dev/null"; }

void WarmPageCache() {
  static bool warm = false;
  // The flag is set only on success, so a failing cat is tried again on the next call.
  if (!warm && std::system(CatCommand().c_str()) == 0) warm = true;
}

void BM_CatImage(benchmark::State& state) {
  WarmPageCache();
  const std::string cmd = CatCommand();
  for (auto _ : state) {
    // The time covers the whole shell and cat process, not just the reads.
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("cat failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}

void BM_DeviceReadSectorsCached(benchmark::State& state) {
  using namespace pelmore;
  WarmPageCache();
  // Only the image is used as a source, and the list is cleared before it is added, so drive 128
  // maps to this file.
  platform::SetImagesOnly(true);
  platform::ClearImageFiles();
  std::string error;
  if (!platform::AddImageFile(ImagePath(), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  StartDiskAccess(false);
  TDevice device;
  device.Kind = kDeviceKindPhysical;
  device.DriveNumber = 128;
  device.BytesPerSector = 512;
  device.TotalSectors = static_cast<uint32_t>(kImageBytes / 512);
  device.CalibrateReadAhead();
  CacheEnabled = true;
  // The read-ahead is calibrated before the cache is switched on, and the cache is switched off
  // again before disk access stops at the end.
  device.SetCacheActive(true);
  state.counters["read_ahead"] = device.ReadAhead;
  uint8_t sector[512];
  for (auto _ : state) {
    // One call per sector, 2,097,152 in each iteration, so the cost of each call dominates.
    for (uint32_t s = 0; s < device.TotalSectors; ++s) {
      if (!device.ReadSectors(s, 1, sector, false)) {
        state.SkipWithError("read failed");
        break;
      }
      benchmark::DoNotOptimize(sector);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
  device.SetCacheActive(false);
  StopDiskAccess();
}

// Real time, because the work runs in a child process; each benchmark runs for at least 3 seconds.
BENCHMARK(BM_CatImage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_DeviceReadSectorsCached)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
