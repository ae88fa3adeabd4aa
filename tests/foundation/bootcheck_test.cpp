/*
 * Checks that CheckFatBootSector accepts the boot sector of a 1.44 MB floppy and, when one field
 * is damaged, names that field, the range it allows and the value it found. Each case starts from
 * a fresh Floppy() sector, applies one change and compares Describe() with the expected text. Ok
 * must be true only for the text that begins with "FAT12".
 */
#include "foundation/bootcheck.h"

#include <array>
#include <functional>

#include <gtest/gtest.h>

#include "foundation/helpers.h"

namespace pelmore {
namespace {

// A 1.44 MB floppy's boot sector.
std::array<uint8_t, 512> Floppy() {
  // The expected 2847 clusters come from 2880 total sectors minus 1 reserved, 2 × 9 FAT sectors
  // and 224 × 32 / 512 = 14 root sectors, at one sector per cluster.
  std::array<uint8_t, 512> s{};
  s[0] = 0xEB;
  StoreLE16(s, 0x0B, 512);
  s[0x0D] = 1;
  StoreLE16(s, 0x0E, 1);
  s[0x10] = 2;
  StoreLE16(s, 0x11, 224);
  StoreLE16(s, 0x13, 2880);
  StoreLE16(s, 0x16, 9);
  return s;
}

TEST(BootCheck, NamesTheFieldAndValueItRejects) {
  struct {
    std::function<void(std::array<uint8_t, 512>&)> Damage;
    std::string Message;
  } cases[] = {
      {[](auto&) {}, "FAT12, 2847 clusters"},
      {[](auto& s) { StoreLE16(s, 0x0B, 768); },
       "bytes per sector: expected a power of two from 512 to 4096, found 768"},
      {[](auto& s) { s[0x0D] = 3; }, "sectors per cluster: expected a power of two from 1 to 128, found 3"},
      {[](auto& s) { s[0x10] = 0; }, "number of FATs: expected 1 to 16, found 0"},
      {[](auto& s) { StoreLE16(s, 0x13, 20); },
       "total sectors: expected more than the reserved, FAT and root sectors, found 20"},
      {[](auto& s) { s[0] = 0; }, "jump instruction: expected 0xEB or 0xE9 (235 or 233), found 0"},
  };
  for (const auto& c : cases) {
    auto s = Floppy();
    c.Damage(s);
    const TBootCheck r = CheckFatBootSector(s);
    EXPECT_EQ(r.Describe(), c.Message);
    EXPECT_EQ(r.Ok, c.Message.rfind("FAT12", 0) == 0);
  }
  // A span of only 100 bytes must be rejected and not read past its end.
  EXPECT_FALSE(CheckFatBootSector(std::span<const uint8_t>(Floppy()).first(100)).Ok);
}

}  // namespace
}  // namespace pelmore
