// File type detection and the size walks over arbitrary bytes: neither may read
// outside the data, and every walk must end within its bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "recovery/filedet.h"

namespace {

class TFuzzSource : public pelmore::filedet::TByteSource {
 public:
  TFuzzSource(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  uint32_t Read(uint64_t offset, uint8_t* out, uint32_t count) override {
    if (offset >= FSize) return 0;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, FSize - offset));
    std::memcpy(out, FData + offset, n);
    return n;
  }

 private:
  const uint8_t* FData;
  size_t FSize;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::string type;
  uint8_t kind = 0;
  const bool found = pelmore::DetectFileType(data, static_cast<uint32_t>(size), type, kind);
  if (found) (void)pelmore::filedet::ConfirmFileType(type, data, static_cast<uint32_t>(size));
  // Every walker on the same bytes, whatever their signature, with a bound
  // from the first byte (below, at or above the data's size).
  static const char* const kTypes[] = {"JPG", "PNG", "GIF", "BMP", "ZIP", "PDF", "WAV",
                                       "AVI", "MP3", "MP4", "MOV", "DOC", "XLS", "TIF", "EXE", "ARJ", "LZH"};
  const uint64_t bound = size == 0 ? 0 : static_cast<uint64_t>(data[0]) * size / 128;
  for (const char* t : kTypes) {
    TFuzzSource source(data, size);
    const uint64_t walked = pelmore::filedet::FindFileSize(t, source, bound);
    if (walked > bound) __builtin_trap();
    (void)pelmore::filedet::ConfirmFileType(t, data, static_cast<uint32_t>(size));
  }
  return 0;
}
