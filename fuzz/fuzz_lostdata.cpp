// The lost-data search on a volume made of arbitrary bytes: every walk must end
// and no read may leave the image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fatfs/diskfs.h"
#include "foundation/clusdlg.h"
#include "foundation/options.h"
#include "recovery/lostdata.h"
#include "storage/device.h"

namespace {

// Keeps its own copy of the fuzz input as the volume image, so the drive reads only these bytes
// for the whole search.
class TBytesDrive : public pelmore::TFATdrive {
 public:
  TBytesDrive(const uint8_t* data, size_t size) : Bytes(data, data + size) {}
  // Copies sectors one at a time; a sector that does not fit wholly in the image is zero-filled
  // and makes the call return false, while the other sectors are still copied. Example: with a
  // 1000-byte image, sector 1 spans bytes 512..1023, so it is zeroed.
  bool ReadSectors(uint32_t sector, uint16_t count, void* buffer, bool) override {
    auto* out = static_cast<uint8_t*>(buffer);
    bool ok = true;
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t at = (static_cast<uint64_t>(sector) + i) * 512;
      uint8_t* dst = out + static_cast<size_t>(i) * 512;
      if (at + 512 > Bytes.size()) {
        std::memset(dst, 0, 512);
        ok = false;
      } else {
        std::memcpy(dst, Bytes.data() + at, 512);
      }
    }
    return ok;
  }
  std::vector<uint8_t> Bytes;
};

// Range dialog port that accepts the dialog as it is, so the search runs without a user on
// whatever range the dialog holds.
class TWholeRange : public pelmore::TRangeDialogPort {
 public:
  pelmore::TModalResult RunModal(pelmore::TRangeDialog&) override { return pelmore::TModalResult::OK; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs under one sector or over 4 MiB are skipped.
  if (size < 512 || size > (4u << 20)) return 0;
  static TWholeRange range;
  // The static port is installed only around this call and removed before returning.
  pelmore::SetRangeDialogPort(&range);
  pelmore::TDevice device;
  device.TotalSectors = static_cast<uint32_t>(size / 512);
  device.BytesPerSector = 512;
  TBytesDrive drive(data, size);
  drive.Device = &device;
  drive.VolumeSectors = device.TotalSectors;
  if (drive.Open(true) && drive.BytesPerSector == 512) {
    // The low bit of the last input byte decides whether bad clusters are skipped, so both paths
    // are exercised.
    drive.SkipBadClusters = data[size - 1] & 1;
    static_cast<void>(pelmore::FindLostData(drive, nullptr));
  }
  pelmore::SetRangeDialogPort(nullptr);
  return 0;
}
