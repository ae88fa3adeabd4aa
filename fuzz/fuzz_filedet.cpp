// File type detection over arbitrary blocks: must never read outside the block.
#include <cstddef>
#include <cstdint>
#include <string>

#include "recovery/filedet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::string type;
  uint8_t kind = 0;
  (void)pelmore::DetectFileType(data, static_cast<uint32_t>(size), type, kind);
  return 0;
}
