/*
 * Checks a FAT boot sector one field at a time and stops at the first field that is out of range,
 * returning that field's name, its value and what was expected. When every field passes, it works
 * out the number of data clusters and picks FAT12, FAT16 or FAT32 from that count. Describe turns
 * either result into one line of text.
 */
#include "foundation/bootcheck.h"

#include "foundation/helpers.h"

namespace pelmore {

namespace {
bool IsPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Builds a failed result: Ok stays false, and Type and Clusters stay empty.
TBootCheck Reject(const char* field, uint64_t value, const char* expected) {
  TBootCheck r;
  r.Field = field;
  r.Value = value;
  r.Expected = expected;
  return r;
}
}  // namespace

std::string TBootCheck::Describe() const {
  if (Ok) return Type + ", " + std::to_string(Clusters) + " clusters";
  return Field + ": expected " + Expected + ", found " + std::to_string(Value);
}

TBootCheck CheckFatBootSector(std::span<const uint8_t> s) {
  if (s.size() < 512) return Reject("sector size", s.size(), "at least 512 bytes");
  if (s[0] != 0xEB && s[0] != 0xE9) return Reject("jump instruction", s[0], "0xEB or 0xE9 (235 or 233)");
  const uint32_t bps = LoadLE16(s, 0x0B);
  if (bps < 512 || bps > 4096 || !IsPowerOfTwo(bps))
    return Reject("bytes per sector", bps, "a power of two from 512 to 4096");
  const uint32_t spc = s[0x0D];
  // The field is a single byte, so the power-of-two test alone limits it to 1 through 128 and also
  // rejects 0.
  if (!IsPowerOfTwo(spc)) return Reject("sectors per cluster", spc, "a power of two from 1 to 128");
  const uint32_t reserved = LoadLE16(s, 0x0E);
  if (reserved == 0) return Reject("reserved sectors", reserved, "at least 1");
  const uint32_t fats = s[0x10];
  if (fats == 0 || fats > 16) return Reject("number of FATs", fats, "1 to 16");
  const uint32_t rootEntries = LoadLE16(s, 0x11);
  // A 16-bit count of zero means the 32-bit field holds the value; the FAT size below uses the
  // same fallback.
  const uint32_t total = LoadLE16(s, 0x13) ? LoadLE16(s, 0x13) : LoadLE32(s, 0x20);
  if (total == 0) return Reject("total sectors", total, "more than 0");
  const uint32_t fatSize = LoadLE16(s, 0x16) ? LoadLE16(s, 0x16) : LoadLE32(s, 0x24);
  if (fatSize == 0) return Reject("sectors per FAT", fatSize, "more than 0");
  // Root entries are 32 bytes each, rounded up to whole sectors: 224 entries at 512 bytes per
  // sector make 7168 bytes, which is 14 sectors.
  const uint64_t rootSectors = (uint64_t{rootEntries} * 32 + bps - 1) / bps;
  const uint64_t meta = reserved + uint64_t{fats} * fatSize + rootSectors;
  if (meta >= total) return Reject("total sectors", total, "more than the reserved, FAT and root sectors");
  TBootCheck r;
  // Example: 2880 total sectors, 1 reserved, 2 FATs of 9 sectors and 14 root sectors give meta 33,
  // so (2880 - 33) / 1 = 2847 clusters, which is FAT12.
  r.Clusters = (total - meta) / spc;
  r.Type = r.Clusters < 4085 ? "FAT12" : r.Clusters < 65525 ? "FAT16" : "FAT32";
  if (r.Type == "FAT32" && rootEntries != 0)
    return Reject("root entries", rootEntries, "0 on a volume of FAT32 size");
  r.Ok = true;
  return r;
}

}  // namespace pelmore
