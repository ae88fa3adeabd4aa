// Directory entries as written: short names, case bits, long-name records with
// their sequence bytes, checksums and UTF-16 text, stamps, "." and "..".
#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures_test/support.h"

namespace {

using fatimg::FileOptions;
using fatimg::LongName;
using fatimg::Volume;
using fatimg::VolumeParams;

// Builds a 2880-sector volume with every other parameter left at its default; in the geometry
// table this total with one sector per cluster comes out as FAT12.
Volume SmallFat12() {
  VolumeParams volParams;
  volParams.totalSectors = 2880;
  return Volume(volParams);
}

// Reads the 32-byte directory entry and keeps its first 11 bytes: the 8.3 name as stored, base
// padded to 8 and extension to 3 with spaces and no dot, e.g. "README  TXT".
std::string ShortOf(const Volume& v, const std::string& path) {
  auto e = v.ReadBytes(v.EntryOffset(path), 32);
  return std::string(e.begin(), e.begin() + 11);
}

// Every case goes onto one shared volume, so earlier entries shape later numeric tails. Each check
// covers the stored short name, the case byte at offset 12 and how many long-name records were
// written.
TEST(Entries, ShortNamesCaseBitsAndLongNameNeed) {
  struct Case {
    const char* name;
    FileOptions options;
    const char* shortName;
    uint8_t caseBits;
    size_t longEntries;
  };
  FileOptions lower;
  lower.lowerCaseFlags = true;
  FileOptions given;
  given.shortName = "PHOTO~9.JPG";
  FileOptions never;
  never.longName = LongName::Never;
  FileOptions always;
  always.longName = LongName::Always;
  // Case byte 0x08 marks a lower-case base and 0x10 a lower-case extension. So "notes.txt" gets
  // 0x18, "memo.TXT" 0x08 and "NOTES2.txt" 0x10, while mixed case within one part cannot be
  // expressed and falls back to "~1" plus a long name.
  const Case cases[] = {
      {"README.TXT", {}, "README  TXT", 0, 0},
      {"Report.txt", {}, "REPORT  TXT", 0, 1},  // case only: no numeric tail
      {"notes.txt", lower, "NOTES   TXT", 0x18, 0},
      {"memo.TXT", lower, "MEMO    TXT", 0x08, 0},
      {"NOTES2.txt", lower, "NOTES2  TXT", 0x10, 0},
      {"MixedCase.txt", lower, "MIXEDC~1TXT", 0, 1},
      {"Holiday in Rome.jpg", {}, "HOLIDA~1JPG", 0, 2},
      {"Holiday in Paris.jpg", {}, "HOLIDA~2JPG", 0, 2},  // tail counts past the taken one
      {"a.b.c", {}, "AB~1    C  ", 0, 1},
      {".profile", {}, "PROFIL~1   ", 0, 1},
      {"照片.jpeg", {}, "__~1    JPE", 0, 1},
      {"x y.jpg", given, "PHOTO~9 JPG", 0, 1},
      {"Long file name.txt", never, "LONGFI~1TXT", 0, 0},
      {"PLAIN.BIN", always, "PLAIN   BIN", 0, 1},
      {"NOEXT", {}, "NOEXT      ", 0, 0},
  };
  Volume v = SmallFat12();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    v.AddFile(std::string("/") + c.name, std::string_view("x"), c.options);
    const auto& info = v.Info(std::string("/") + c.name);
    EXPECT_EQ(ShortOf(v, std::string("/") + c.name), c.shortName);
    // Offset 12 of the entry is the case byte checked against caseBits.
    EXPECT_EQ(v.ReadBytes(info.entryOffset + 12, 1)[0], c.caseBits);
    EXPECT_EQ(info.longEntryOffsets.size(), c.longEntries);
  }
}

// Long names of 1, 13, 14, 26 and 255 characters (the last in 20 records), one
// with a character outside the BMP: the records are read back and joined as a
// reader joins them.
TEST(Entries, LongNameRecordsJoinBackToTheName) {
  // Lengths are counted in UTF-16 units, so the emoji counts as two units; the last name is 251 +
  // 4 = 255 units.
  std::vector<std::string> names = {"a",
                                    "Thirteen char",
                                    "Fourteen chars",
                                    "twenty-six characters long",
                                    "Family 🎉 party 生日快乐.jpg",
                                    std::string(251, 'L') + ".txt"};
  Volume v = SmallFat12();
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    FileOptions o;
    o.longName = LongName::Always;
    v.AddFile("/" + name, std::string_view("content"), o);
    const auto& info = v.Info("/" + name);
    std::u16string expected = fatimg::Utf8ToUtf16(name);
    // Each record holds 13 units, so this rounds up: 1 unit gives 1 record, 14 give 2, 26 give 2
    // and 255 give (255+12)/13 = 20.
    size_t parts = (expected.size() + 12) / 13;
    ASSERT_EQ(info.longEntryOffsets.size(), parts);

    auto shortEntry = v.ReadBytes(info.entryOffset, 32);
    // The checksum is taken over the short entry's 11 name bytes; every long-name record must
    // carry it at byte 13.
    uint8_t sum = fxtest::Checksum(shortEntry.data());
    std::u16string joined;
    for (size_t i = 0; i < parts; ++i) {
      // Disk order: the last part first, flagged with 0x40; then down to 1, the
      // records directly in front of the short entry.
      ASSERT_EQ(info.longEntryOffsets[i], info.entryOffset - 32 * (parts - i));
      auto r = v.ReadBytes(info.longEntryOffsets[i], 32);
      size_t seq = parts - i;
      // With 2 parts the first record on disk holds 0x42 and the next holds 0x01.
      EXPECT_EQ(r[0], seq | (i == 0 ? 0x40 : 0));
      // Attribute 0x0F marks a long-name record; byte 12 (type) and the cluster field at 26 must
      // both be zero.
      EXPECT_EQ(r[11], 0x0F);
      EXPECT_EQ(r[12], 0);
      EXPECT_EQ(r[13], sum);
      EXPECT_EQ(fatimg::Le16(r, 26), 0);
      std::u16string part;
      // A record spreads its 13 units over offsets 1–10 (5 units), 14–25 (6) and 28–31 (2).
      for (int off : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30})
        part.push_back(static_cast<char16_t>(fatimg::Le16(r, off)));
      // Prepending undoes the disk order, since the first record read holds the last part of the
      // name.
      joined = part + joined;
    }
    // The name, then one 0x0000 and 0xFFFF padding when the last record is not full.
    ASSERT_EQ(joined.size(), parts * 13);
    EXPECT_EQ(joined.substr(0, expected.size()), expected);
    // For 14 units, joined is 26 long: index 14 must be 0x0000 and 15 through 25 0xFFFF. For
    // exactly 13 or 26 units there is no terminator and no padding.
    for (size_t i = expected.size(); i < joined.size(); ++i)
      EXPECT_EQ(joined[i], i == expected.size() ? 0x0000 : 0xFFFF) << i;
  }
  // A 256-unit name is one past the 255 that 20 records can hold, so the volume refuses it.
  EXPECT_THROW(v.AddFile("/" + std::string(256, 'x'), std::string_view("")), std::invalid_argument);

  std::string path = fxtest::TempPath("names.img");
  std::remove(path.c_str());
  v.WriteTo(path);
  FX_NEED_TOOL("mdir");
  std::string listing = fxtest::Mdir(path);
  for (const auto& name : names) {
    std::u16string u = fatimg::Utf8ToUtf16(name);
    // UTF-16 units in D800–DFFF are surrogate halves, which appear only for characters outside the
    // BMP.
    bool bmp =
        std::none_of(u.begin(), u.end(), [](char16_t c) { return c >= 0xD800 && c < 0xE000; });
    if (bmp) {  // mtools shows characters outside the BMP as "_"
      EXPECT_NE(listing.find(name), std::string::npos) << name;
    }
  }
  FX_NEED_TOOL("fsck.fat");
  auto fsck = fxtest::Fsck(path);
  EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
  std::remove(path.c_str());
}

TEST(Entries, StampsAttributesSizesAndDotEntries) {
  // These totals are the ones the geometry table lays out as FAT12, FAT16 and FAT32 with one
  // sector per cluster.
  for (uint32_t total : {2880u, 40000u, 140000u}) {
    SCOPED_TRACE(total);
    VolumeParams volParams;
    volParams.totalSectors = total;
    Volume v(volParams);
    FileOptions o;
    o.modified = {2001, 9, 30, 23, 59, 58};
    o.attributes = 0x21;  // read-only, archive
    FileOptions folderOptions;
    folderOptions.modified = {1999, 12, 31, 8, 0, 2};
    uint32_t folder = v.AddFolder("/Sub", folderOptions);
    uint32_t inner = v.AddFolder("/Sub/Inner");
    uint32_t file = v.AddFile("/Sub/file.bin", fatimg::PatternBytes(1000, 9), o);
    uint32_t empty = v.AddFile("/Sub/empty.txt", std::string_view(""));

    auto e = v.ReadBytes(v.EntryOffset("/Sub/file.bin"), 32);
    EXPECT_EQ(e[11], 0x21);
    // Time is hour<<11 | minute<<5 | seconds/2, so 58 seconds is stored as 29.
    EXPECT_EQ(fatimg::Le16(e, 0x16), (23 << 11) | (59 << 5) | 29);
    // Date is (year−1980)<<9 | month<<5 | day, so 2001 is stored as 21.
    EXPECT_EQ(fatimg::Le16(e, 0x18), ((2001 - 1980) << 9) | (9 << 5) | 30);
    // The start cluster is split into a high word at 0x14 and a low word at 0x1A.
    EXPECT_EQ(fatimg::Le16(e, 0x14) * 65536u + fatimg::Le16(e, 0x1A), file);
    EXPECT_EQ(fatimg::Le32(e, 0x1C), 1000u);
    EXPECT_EQ(v.ReadBytes(v.ClusterOffset(file), 1000), fatimg::PatternBytes(1000, 9));

    auto z = v.ReadBytes(v.EntryOffset("/Sub/empty.txt"), 32);
    // An empty file is given no cluster, so both its start cluster and its size are zero.
    EXPECT_EQ(empty, 0u);
    EXPECT_EQ(fatimg::Le16(z, 0x1A), 0);
    EXPECT_EQ(fatimg::Le32(z, 0x1C), 0u);

    auto f = v.ReadBytes(v.EntryOffset("/Sub"), 32);
    EXPECT_EQ(f[11], 0x10);
    EXPECT_EQ(fatimg::Le32(f, 0x1C), 0u);
    EXPECT_EQ(fatimg::Le16(f, 0x18), ((1999 - 1980) << 9) | (12 << 5) | 31);
    // "." points at the folder itself, ".." at its parent (0 for the root, FAT32 too).
    for (auto [self, parent] : {std::pair{folder, 0u}, std::pair{inner, folder}}) {
      // The first two 32-byte slots of the folder's first cluster are "." and "..".
      auto d = v.ReadBytes(v.ClusterOffset(self), 64);
      EXPECT_EQ(std::string(d.begin(), d.begin() + 11), ".          ");
      EXPECT_EQ(std::string(d.begin() + 32, d.begin() + 43), "..         ");
      EXPECT_EQ(d[11] & 0x10, 0x10);
      EXPECT_EQ(d[43] & 0x10, 0x10);
      EXPECT_EQ(fatimg::Le16(d, 0x14) * 65536u + fatimg::Le16(d, 0x1A), self);
      EXPECT_EQ(fatimg::Le16(d, 32 + 0x14) * 65536u + fatimg::Le16(d, 32 + 0x1A), parent);
    }
  }
}

// A folder that outgrows its cluster gets another one linked in its chain; the
// fixed FAT12/16 root refuses the entry that does not fit.
TEST(Entries, FoldersGrowAndTheFixedRootFills) {
  VolumeParams volParams;
  volParams.totalSectors = 2880;
  // The fixed root gets only 16 slots, so it fills quickly below.
  volParams.rootEntries = 16;
  Volume v(volParams);
  v.AddFolder("/MANY");
  for (int i = 0; i < 40; ++i)
    v.AddFile("/MANY/F" + std::to_string(i) + ".TXT", std::string_view("1"));
  auto chain = v.Chain("/MANY");
  ASSERT_EQ(chain.size(), 3u);  // 2 dot entries + 40 = 42 slots of 16 per cluster
  EXPECT_EQ(v.GetFat(chain[0]), chain[1]);
  EXPECT_EQ(v.GetFat(chain[2]), fatimg::EndOfChain(v.Type()));
  // F39 is the 42nd slot, index 41, which is 2 * 16 + 9: the tenth slot of the third cluster.
  EXPECT_EQ(v.EntryOffset("/MANY/F39.TXT"), v.ClusterOffset(chain[2]) + 9 * 32);
  // "/MANY" holds one root slot and R1 through R15 take the other 15, which leaves the 16-slot
  // root full.
  for (int i = 1; i < 16; ++i) v.AddFile("/R" + std::to_string(i) + ".TXT", std::string_view(""));
  uint32_t freeBefore = 0;
  // FAT entries for data clusters run from 2 to ClusterCount() + 1; a zero entry means the cluster
  // is free.
  for (uint32_t c = 2; c < v.ClusterCount() + 2; ++c) freeBefore += v.GetFat(c) == 0;
  // The 3000-byte content would need clusters, so the unchanged free count below shows that the
  // refusal happened before any allocation.
  EXPECT_THROW(v.AddFile("/ONEMORE.TXT", std::string(3000, 'x')), std::runtime_error);
  EXPECT_THROW(v.AddFolder("/ONEMORE"), std::runtime_error);
  uint32_t freeAfter = 0;  // the refused entries took no clusters
  for (uint32_t c = 2; c < v.ClusterCount() + 2; ++c) freeAfter += v.GetFat(c) == 0;
  EXPECT_EQ(freeAfter, freeBefore);
  // A missing parent folder and a name that already exists are both rejected as invalid arguments.
  EXPECT_THROW(v.AddFile("/Missing/x.txt", std::string_view("")), std::invalid_argument);
  EXPECT_THROW(v.AddFile("/R1.TXT", std::string_view("")), std::invalid_argument);

  std::string path = fxtest::TempPath("grow.img");
  std::remove(path.c_str());
  v.WriteTo(path);
  FX_NEED_TOOL("fsck.fat");
  auto fsck = fxtest::Fsck(path);
  EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
  std::remove(path.c_str());
}

TEST(Entries, RawRecordsTakeTheNextSlots) {
  VolumeParams volParams;
  volParams.totalSectors = 2880;
  Volume v(volParams);
  v.AddFolder("/MANY");
  for (int i = 0; i < 40; ++i)
    v.AddFile("/MANY/F" + std::to_string(i) + ".TXT", std::string_view("1"));
  auto chain = v.Chain("/MANY");
  // Slots 42..48: the end of the third cluster, then a fourth one.
  std::vector<uint8_t> raw(7 * 32, 0x41);
  // Slots 0 to 41 are taken by the dot entries and 40 files. So records land in slots 42–47, which
  // are indices 10–15 of the third cluster, and slot 48 opens a fourth cluster.
  auto at = v.AppendRecords("/MANY", raw);
  ASSERT_EQ(at.size(), 7u);
  EXPECT_EQ(at[0], v.ClusterOffset(chain[2]) + 10 * 32);
  EXPECT_EQ(v.Chain("/MANY").size(), 4u);
  EXPECT_EQ(at[6], v.ClusterOffset(v.Chain("/MANY")[3]));
  EXPECT_EQ(v.ReadBytes(at[6], 32), std::vector<uint8_t>(32, 0x41));
  // 31 bytes is not a whole number of 32-byte records.
  EXPECT_THROW(v.AppendRecords("/MANY", std::vector<uint8_t>(31)), std::invalid_argument);
}

}  // namespace
