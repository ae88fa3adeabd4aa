// Fuzz target: a small FAT16 volume whose root folder and data area are the
// input, listed in both views, recursively, with every file's content read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fatfs/diskfs.h"

namespace {

// 1 reserved sector, 2 FATs of 16 sectors, 32 root sectors, 8192 sectors in all.
constexpr uint32_t kTotal = 8192;
constexpr uint32_t kRootStart = 33;

class TInputVolume : public pelmore::TFATdrive {
 public:
  TInputVolume(const uint8_t* data, size_t size) : Image(kTotal * 512u, 0) {
    uint8_t* b = Image.data();
    auto le16 = [&](size_t at, uint16_t v) { b[at] = v & 0xFF; b[at + 1] = v >> 8; };
    b[0] = 0xEB; b[1] = 0x3C; b[2] = 0x90;
    le16(0x0B, 512);
    b[0x0D] = 1;
    le16(0x0E, 1);
    b[0x10] = 2;
    le16(0x11, 512);
    le16(0x13, kTotal);
    b[0x15] = 0xF8;
    le16(0x16, 16);
    std::memcpy(b + 0x2B, "FUZZ       ", 11);
    b[510] = 0x55; b[511] = 0xAA;
    // The first 16 bytes of the input become FAT entries 0..7 (both copies), so
    // that chains are in play; the rest is the root folder and the data area.
    const size_t fat = std::min<size_t>(size, 16);
    for (uint32_t copy = 0; copy < 2; ++copy) std::memcpy(b + (1 + copy * 16) * 512, data, fat);
    const size_t rest = std::min<size_t>(size - fat, Image.size() - kRootStart * 512u);
    std::memcpy(b + kRootStart * 512, data + fat, rest);
  }
  bool ReadSectors(uint32_t sector, uint16_t count, void* buffer, bool) override {
    if (static_cast<uint64_t>(sector) + count > kTotal) return false;
    std::memcpy(buffer, Image.data() + static_cast<size_t>(sector) * 512, count * 512u);
    return true;
  }
  std::vector<uint8_t> Image;
};

bool Visit(pelmore::TFSObject* entry, void* data) {
  using namespace pelmore;
  auto* drive = static_cast<TFATdrive*>(data);
  if (auto* f = dynamic_cast<TFATFile*>(entry)) {
    std::vector<uint8_t> buffer(4096);
    for (uint8_t fat : {0, 1, 2}) {
      ContentCursor cursor;
      uint32_t n = 0;
      drive->OpenContent(f->FirstCluster, std::min<uint32_t>(f->Size, 1u << 16), cursor);
      drive->SeekContent(cursor, cursor.Size / 3, fat);
      while (drive->ReadContent(cursor, 4096, buffer.data(), fat, n) && n > 0) {
      }
    }
    FixDeletedName(f->Name);
  }
  if (auto* d = dynamic_cast<TFATDirectory*>(entry)) {
    d->GetPath(nullptr);
    d->HasSubfolders(true);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelmore;
  TInputVolume volume(data, size);
  if (!volume.Open(true)) return 0;
  volume.FATCopy = 1;
  for (bool deletedView : {false, true}) {
    auto* top = dynamic_cast<TFATDirectory*>(deletedView ? volume.DeletedDir : volume.RootDir);
    top->ForEachEntry(Visit, deletedView, false, true, &volume);
  }
  return 0;
}
