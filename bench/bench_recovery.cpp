// Throughput of the recovery engine's hot loops: file type detection per
// cluster, the lost-data search over a whole volume in memory, and the save's
// content reads, each against a plain memory copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "fatfs/diskfs.h"
#include "fixtures/fatimg.h"
#include "foundation/clusdlg.h"
#include "recovery/filedet.h"
#include "recovery/lostdata.h"
#include "recovery/save.h"

namespace {

using namespace pelmore;

// Unlike the fatfs bench drive, this one owns its bytes: the vector is taken by value and moved
// in, so each drive works on a copy of the volume.
class TBytesDrive : public TFATdrive {
 public:
  explicit TBytesDrive(std::vector<uint8_t> bytes) : Bytes(std::move(bytes)) {}
  bool ReadSectors(uint32_t sector, uint16_t count, void* buffer, bool) override {
    const uint64_t at = static_cast<uint64_t>(sector) * 512;
    const size_t n = static_cast<size_t>(count) * 512;
    if (at + n > Bytes.size()) {
      // A read past the end zero-fills the whole buffer before it fails, so the caller never sees
      // stale bytes.
      std::memset(buffer, 0, n);
      return false;
    }
    std::memcpy(buffer, Bytes.data() + at, n);
    return true;
  }
  std::vector<uint8_t> Bytes;
};

// Accepts the range dialog as it stands, with no interface, so the lost-data search runs without
// anyone picking a range.
class TWholeRange : public TRangeDialogPort {
 public:
  TModalResult RunModal(TRangeDialog&) override { return TModalResult::OK; }
};

// Builds count clusters of 4096 bytes. "random" gives pattern bytes, "mp3" gives 0x11 filler with
// a 4-byte header every 417 bytes, and any other kind stays all zeros.
std::vector<uint8_t> Clusters(const char* kind, size_t count) {
  std::vector<uint8_t> b(count * 4096, 0);
  if (std::string(kind) == "random") b = fatimg::PatternBytes(b.size(), 11);
  if (std::string(kind) == "mp3") {
    std::memset(b.data(), 0x11, b.size());
    // The step of 417 does not divide 4096, so headers fall at shifting places and some straddle
    // cluster boundaries. With 256 clusters (1,048,576 bytes) the last one starts at 1,048,338,
    // giving 2,515 headers in all.
    for (size_t i = 0; i + 4 <= b.size(); i += 417) {
      b[i] = 0xFF;
      b[i + 1] = 0xFB;  // protected frames: every one is checked
      b[i + 2] = 0x90;
      b[i + 3] = 0x00;
    }
  }
  return b;
}

void Detect(benchmark::State& state, const char* kind) {
  const auto data = Clusters(kind, 256);
  std::string type;
  uint8_t match = 0;
  for (auto _ : state) {
    for (size_t c = 0; c < 256; ++c) {
      // type and match are reused across calls, so each call finds them holding the previous
      // cluster's result.
      benchmark::DoNotOptimize(DetectFileType(data.data() + c * 4096, 4096, type, match));
    }
  }
  // One iteration covers 256 × 4096 = 1 MiB.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK_CAPTURE(Detect, zeros, "zeros");
BENCHMARK_CAPTURE(Detect, random, "random");
BENCHMARK_CAPTURE(Detect, mp3, "mp3");

// The baseline: touching the same bytes once, 4 KiB at a time.
void CopyClusters(benchmark::State& state) {
  const auto data = Clusters("random", 256);
  std::vector<uint8_t> out(4096);
  for (auto _ : state) {
    for (size_t c = 0; c < 256; ++c) std::memcpy(out.data(), data.data() + c * 4096, 4096);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(CopyClusters);

// A FAT32 volume of 4 KiB clusters whose deleted files left random data behind.
const std::vector<uint8_t>& VolumeBytes() {
  // 70,000 clusters of 8 sectors (4 KiB each). The 16 files of 8 MiB take 32,768 clusters, and
  // deleting them leaves their data in place.
  static const std::vector<uint8_t> bytes = [] {
    fatimg::VolumeParams volParams;
    volParams.type = fatimg::FatType::Fat32;
    volParams.clusterCount = 70000;
    volParams.sectorsPerCluster = 8;
    fatimg::Volume vol(volParams);
    for (int i = 0; i < 16; ++i) {
      const std::string path = "/F" + std::to_string(i) + ".BIN";
      // Seeding each file with its own index makes every file's bytes different.
      vol.AddFile(path, fatimg::PatternBytes(8u << 20, static_cast<uint32_t>(i)));
      vol.Delete(path);
    }
    return vol.Bytes();
  }();
  return bytes;
}

void LostDataSearch(benchmark::State& state) {
  // Static, so the pointer handed to SetRangeDialogPort stays valid for as long as it is
  // installed; it is reset to null once the loop ends.
  static TWholeRange range;
  SetRangeDialogPort(&range);
  TBytesDrive drive(VolumeBytes());
  drive.Open(true);
  for (auto _ : state) benchmark::DoNotOptimize(FindLostData(drive, nullptr).Entries);
  SetRangeDialogPort(nullptr);
  // The bytes credited are the whole volume, about 273 MiB (70,000 × 4096 plus the metadata
  // sectors), per search.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(drive.Bytes.size()));
}
BENCHMARK(LostDataSearch)->Unit(benchmark::kMillisecond);

void ContentReads(benchmark::State& state) {
  TBytesDrive drive(VolumeBytes());
  drive.Open(true);
  std::vector<uint8_t> buffer(kSaveBufferSize);
  // 64 MiB per pass, 16,384 clusters of 4 KiB.
  const uint32_t size = 64u << 20;
  for (auto _ : state) {
    TContentRunReader reader(drive, 3, size, 0);
    uint32_t n = 0;
    // The read stops at the reader's own size, on a failed read, or on a read of 0 bytes.
    while (reader.Offset() < reader.Size() && reader.Read(buffer.data(), kSaveBufferSize, n) && n > 0) {
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  // The full 64 MiB is credited even if the loop above stopped early.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(ContentReads)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
