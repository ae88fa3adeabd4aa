// The lost-drive search over a large disk image in the page cache, side by side with
// a plain sequential read of the same file (what `cat IMAGE > /dev/null` does).
//
//   PELMORE_BENCH_IMAGE  image to use (default /tmp/pelmore-bench-analyser.img); it is
//                        created when missing: 8 MiB blocks of pseudo-random data and of
//                        zeros in turn, with a FAT32 volume whose boot sectors are wiped,
//                        so the search also rebuilds one
//   PELMORE_BENCH_MB     size of a created image in MiB (default 2048)
//
// Delete the image afterwards; it is not removed by the benchmark.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fixtures/fatimg.h"
#include "foundation/scriptedhost.h"
#include "platform/sources.h"
#include "recovery/analyser.h"
#include "recovery/engine.h"
#include "recovery/fatbound.h"
#include "storage/device.h"
#include "storage/diskaccess.h"
#include "storage/drivelist.h"

namespace {

using namespace pelmore;

std::string ImagePath() {
  const char* p = std::getenv("PELMORE_BENCH_IMAGE");
  return p ? p : "/tmp/pelmore-bench-analyser.img";
}

uint64_t ImageBytes() {
  const char* mb = std::getenv("PELMORE_BENCH_MB");
  return (mb ? std::strtoull(mb, nullptr, 10) : 2048) << 20;
}

// Pseudo-random blocks (the worst case for the sector tests: every bound runs to its
// end) and zero blocks (free space), then a FAT32 volume near the start with files and
// folders and no boot sector.
void CreateImage(const std::string& path, uint64_t bytes) {
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    std::vector<uint64_t> block(1 << 17);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (uint64_t done = 0; done < bytes; done += block.size() * 8) {
      const bool zeros = (done >> 23) & 1;
      for (auto& w : block) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        w = zeros ? 0 : x;
      }
      const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size() * 8, bytes - done));
      if (done == 0) std::fill_n(reinterpret_cast<char*>(block.data()), 512, 0);  // no table
      if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) std::abort();
    }
    ::close(fd);
  }
  fatimg::VolumeParams volParams;
  volParams.clusterCount = 70000;
  volParams.type = fatimg::FatType::Fat32;
  volParams.label = "BENCH";
  volParams.hiddenSectors = 2048;
  fatimg::Volume v(volParams);
  v.AddFolder("/DOCS");
  v.AddFolder("/PHOTOS");
  v.AddFile("/DOCS/BIG.BIN", fatimg::PatternBytes(200000, 1));
  for (int i = 0; i < 13; ++i)
    v.AddFile("/FILE" + std::to_string(10 + i) + ".TXT", fatimg::PatternBytes(700, 2 + i));
  v.WipeBootSector(true);
  v.WriteTo(path, 2048ull * 512);
}

const std::string& Image() {
  static const std::string path = [] {
    const std::string p = ImagePath();
    if (!std::filesystem::exists(p)) CreateImage(p, ImageBytes());
    return p;
  }();
  return path;
}

uint64_t FileBytes() { return std::filesystem::file_size(Image()); }

// What cat does: sequential reads of 128 KiB into one buffer.
void BM_SequentialRead(benchmark::State& state) {
  std::vector<char> buffer(128 << 10);
  for (auto _ : state) {
    const int fd = ::open(Image().c_str(), O_RDONLY);
    if (fd < 0) {
      state.SkipWithError("cannot open the image");
      return;
    }
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) benchmark::DoNotOptimize(buffer.data());
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileBytes()));
}

void BM_FindLostDrives(benchmark::State& state) {
  TScriptedHost host;
  TScopedHost scoped(host);
  platform::SetImagesOnly(true);
  platform::ClearImageFiles();
  std::string error;
  if (!platform::AddImageFile(Image(), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  StartDiskAccess(false);
  InstallEngine();
  CacheEnabled = true;
  TDevice device;
  device.Kind = kDeviceKindPhysical;
  device.DriveNumber = 128;
  device.BytesPerSector = 512;
  device.TotalSectors = static_cast<uint32_t>(FileBytes() / 512);
  device.PartitionFlags = 1;
  device.CalibrateReadAhead();
  int rebuilt = 0;
  for (auto _ : state) {
    TDriveList drives;
    device.FindLostDrives(0, device.TotalSectors - 1, drives);
    rebuilt = drives.Count();
  }
  if (rebuilt < 1) state.SkipWithError("the wiped volume was not rebuilt");
  state.counters["volumes"] = rebuilt;
  state.counters["read_ahead"] = device.ReadAhead;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * uint64_t{device.TotalSectors} * 512));
  StopDiskAccess();
  platform::ClearImageFiles();
}

// The analysis alone (no reads): every sector of the image's first 256 MiB, held in
// memory, through AnalyseSector, as the search hands them over.
void BM_AnalyseSectorsInMemory(benchmark::State& state) {
  const uint64_t bytes = std::min<uint64_t>(FileBytes(), 256ull << 20);
  std::vector<uint8_t> data(bytes);
  const int fd = ::open(Image().c_str(), O_RDONLY);
  if (fd < 0 || ::pread(fd, data.data(), bytes, 0) != static_cast<ssize_t>(bytes)) {
    if (fd >= 0) ::close(fd);
    state.SkipWithError("cannot read the image");
    return;
  }
  ::close(fd);
  TDevice device;
  device.Kind = 0xFF;
  device.BytesPerSector = 512;
  for (auto _ : state) {
    TDriveList drives;
    TFATAnalyser analyser(&drives);
    analyser.BeginScan(device);
    for (uint64_t s = 0; s < bytes / 512; ++s)
      analyser.AnalyseSector(device, static_cast<uint32_t>(s), 512, &data[s * 512]);
    analyser.EndScan();
    benchmark::DoNotOptimize(drives.Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// The per-sector tests alone, on random sectors.
void BM_IsFATSectorRandom(benchmark::State& state) {
  std::mt19937 rng(1);
  std::vector<uint8_t> sectors(512 * 1024);
  for (auto& b : sectors) b = static_cast<uint8_t>(rng());
  size_t i = 0;
  for (auto _ : state) {
    uint8_t type = 0;
    bool start = false;
    benchmark::DoNotOptimize(
        TFATAnalyser::IsFATSector(&sectors[(i++ & 1023) * 512], 512, type, start));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 512));
}

// Each kernel of each set this processor can run, on random sectors (the case where
// every bound runs to its end) and, for the zero test, on zero sectors.
void BM_Kernel(benchmark::State& state, int set, int kernel) {
  const auto sets = fatbound::Available();
  if (set >= static_cast<int>(sets.size())) {
    state.SkipWithError("this processor cannot run the set");
    return;
  }
  const fatbound::TKernels& k = *sets[set];
  std::mt19937 rng(3);
  std::vector<uint8_t> sectors(512 * 1024);
  if (kernel != 5)
    for (auto& b : sectors) b = static_cast<uint8_t>(rng());
  if (kernel == 6 && k.QuickBounds == nullptr) {
    state.SkipWithError("the set has no quick bounds");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    const uint8_t* s = &sectors[(i++ & 1023) * 512];
    switch (kernel) {
      case 0: benchmark::DoNotOptimize(k.Bound32(s, 512)); break;
      case 1: benchmark::DoNotOptimize(k.Bound16(s, 512)); break;
      case 2: benchmark::DoNotOptimize(k.Bound12(s, 512)); break;
      case 3: benchmark::DoNotOptimize(k.AllBounds(s, 512)); break;
      case 6: benchmark::DoNotOptimize(k.QuickBounds(s, 512)); break;
      default: benchmark::DoNotOptimize(k.IsZero(s, 512)); break;
    }
  }
  state.SetLabel(k.Name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 512));
}

void RegisterKernelBenchmarks() {
  static const char* const kKernels[] = {"Bound32",   "Bound16",      "Bound12",    "AllBounds",
                                         "IsZeroRandom", "IsZeroZeros", "QuickBounds"};
  for (int set = 0; set < 3; ++set)
    for (int kernel = 0; kernel < 7; ++kernel)
      benchmark::RegisterBenchmark(
          ("BM_Kernel/" + std::string(kKernels[kernel]) + "/set" + std::to_string(set)).c_str(),
          BM_Kernel, set, kernel);
}

const bool kKernelsRegistered = (RegisterKernelBenchmarks(), true);

BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FindLostDrives)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AnalyseSectorsInMemory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_IsFATSectorRandom);

}  // namespace

BENCHMARK_MAIN();
