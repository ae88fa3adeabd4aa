// Fuzz target: opening a volume whose first sectors are the input (the boot
// sector first), then walking what the parse made of it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fatfs/diskfs.h"

namespace {

class TInputDrive : public pelmore::TFATdrive {
 public:
  TInputDrive(const uint8_t* data, size_t size) : Data(data, data + size) {}
  bool ReadSectors(uint32_t sector, uint16_t count, void* buffer, bool) override {
    // Sectors past the input read as zeros up to a bounded volume, then fail.
    if (static_cast<uint64_t>(sector) + count > 1u << 16) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t at = (static_cast<uint64_t>(sector) + i) * 512;
      std::memset(out + i * 512u, 0, 512);
      if (at < Data.size()) std::memcpy(out + i * 512u, Data.data() + at, std::min<uint64_t>(512, Data.size() - at));
    }
    return true;
  }
  std::vector<uint8_t> Data;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelmore;
  TInputDrive drive(data, size);
  drive.Open(true);
  if (!drive.RootDir || drive.BytesPerSector == 0) return 0;
  for (uint32_t n = 0; n < 40; ++n) drive.GetFAT(n, n % 3);
  auto* root = dynamic_cast<TFATDirectory*>(drive.RootDir);
  int budget = 2000;
  root->ForEachEntry([](TFSObject*, void* b) { return --*static_cast<int*>(b) > 0; }, true, false,
                     true, &budget);
  TWalkPos pos = drive.StartOfFolder(drive.RootCluster, drive.RootDirSector);
  std::vector<uint8_t> sector(kMaxSectorSize);
  for (int i = 0; i < 64 && drive.ReadDataSec(pos, sector); ++i) {
  }
  return 0;
}
