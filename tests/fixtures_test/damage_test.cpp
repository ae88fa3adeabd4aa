// Deletion, placement and every kind of damage, checked in the raw FAT and
// directory bytes; clean results are also checked with fsck.fat and mtools.
#include <gtest/gtest.h>

#include <set>

#include "fixtures_test/support.h"

namespace {

using fatimg::DeleteOptions;
using fatimg::FatType;
using fatimg::FileOptions;
using fatimg::Placement;
using fatimg::Volume;
using fatimg::VolumeParams;

// The total sector count is chosen so that the derived FAT type is the one asked for: 2880 for
// FAT12, 40000 for FAT16, 68000 for FAT32. The EXPECT_EQ fails if a size lands in another type.
Volume Make(FatType type) {
  VolumeParams volParams;
  volParams.totalSectors = type == FatType::Fat12 ? 2880 : type == FatType::Fat16 ? 40000 : 68000;
  Volume v(volParams);
  EXPECT_EQ(v.Type(), type);
  return v;
}

class PerType : public ::testing::TestWithParam<FatType> {};

// Names each instance "FAT" followed by the enum's integer value.
std::string TypeName(const ::testing::TestParamInfo<FatType>& info) {
  return "FAT" + std::to_string(static_cast<int>(info.param));
}

TEST_P(PerType, DeleteMarksEntriesAndFreesTheChosenCopies) {
  Volume v = Make(GetParam());
  v.AddFolder("/Album");
  v.AddFile("/Album/A rather long photo name for three records.jpg", fatimg::PatternBytes(2000, 1));
  v.AddFile("/Album/KEEP.TXT", std::string_view("kept"));
  v.AddFile("/only first fat.bin", fatimg::PatternBytes(1500, 2));
  const std::string photo = "/Album/A rather long photo name for three records.jpg";
  auto photoInfo = v.Info(photo);
  auto albumChain = v.Chain("/Album");
  auto keepChain = v.Chain("/Album/KEEP.TXT");
  auto before = v.ReadBytes(photoInfo.entryOffset, 32);
  // The 46-character name takes four long-name records at 13 characters each (46/13 rounded up),
  // besides its short entry.
  ASSERT_EQ(photoInfo.longEntryOffsets.size(), 4u);

  // Frees the chain in the first FAT only; the loop further down checks that the second FAT still
  // links it.
  v.Delete("/only first fat.bin", DeleteOptions{fatimg::kFat1, true});
  v.Delete("/Album");  // recursive: its files first

  // 0xE5 is the FAT mark for a deleted entry, and every long-name record of the photo must carry
  // it.
  for (uint64_t off : photoInfo.longEntryOffsets) EXPECT_EQ(v.ReadBytes(off, 1)[0], 0xE5);
  auto after = v.ReadBytes(photoInfo.entryOffset, 32);
  EXPECT_EQ(after[0], 0xE5);
  // Only the first byte changes, so the name's tail, attributes, first cluster and size stay on
  // disk.
  EXPECT_TRUE(std::equal(before.begin() + 1, before.end(), after.begin() + 1));  // the rest kept
  EXPECT_EQ(v.ReadBytes(v.EntryOffset("/Album"), 1)[0], 0xE5);
  EXPECT_EQ(v.ReadBytes(v.EntryOffset("/Album/KEEP.TXT"), 1)[0], 0xE5);
  EXPECT_TRUE(v.Info("/Album").deleted);
  // The deleted folder's cluster still starts with "." and "..".
  auto dots = v.ReadBytes(v.ClusterOffset(albumChain[0]), 64);
  // Bytes 0 and 32 start the first two entries, "." and ".."; byte 33 is the second dot of "..".
  EXPECT_EQ(dots[0], '.');
  EXPECT_EQ(dots[32], '.');
  EXPECT_EQ(dots[33], '.');

  // Meta gives the volume's bytes; RawFat reads entry c of FAT copy 0 (the first) or 1 (the
  // second).
  auto bytes = fxtest::Meta(v);
  for (unsigned copy : {0u, 1u}) {
    for (uint32_t c : photoInfo.clusters) EXPECT_EQ(fxtest::RawFat(bytes, copy, c), 0u);
    for (uint32_t c : albumChain) EXPECT_EQ(fxtest::RawFat(bytes, copy, c), 0u);
    for (uint32_t c : keepChain) EXPECT_EQ(fxtest::RawFat(bytes, copy, c), 0u);
  }
  auto onlyFirst = v.Chain("/only first fat.bin");
  ASSERT_EQ(onlyFirst.size(), 3u);
  for (size_t i = 0; i < onlyFirst.size(); ++i) {
    EXPECT_EQ(fxtest::RawFat(bytes, 0, onlyFirst[i]), 0u);
    // Expected value in the second FAT: the chain's next cluster, or the end-of-chain mark on the
    // last one.
    uint32_t next = i + 1 < onlyFirst.size() ? onlyFirst[i + 1] : fatimg::EndOfChain(GetParam());
    EXPECT_EQ(fxtest::RawFat(bytes, 1, onlyFirst[i]), next);
  }
  // Content stays where it was.
  EXPECT_EQ(v.ReadBytes(v.ClusterOffset(photoInfo.firstCluster), 2000),
            fatimg::PatternBytes(2000, 1));
}

TEST_P(PerType, PlacementFragmentedExplicitAndReused) {
  Volume v = Make(GetParam());
  const uint32_t bpc = v.BytesPerCluster();
  auto content = fatimg::PatternBytes(5 * bpc + 100, 7);
  FileOptions frag;
  frag.placement = Placement::Fragmented;
  v.AddFile("/Fragmented file.bin", content, frag);
  auto chain = v.Chain("/Fragmented file.bin");
  // Five clusters and 100 bytes need six clusters.
  ASSERT_EQ(chain.size(), 6u);
  // Each cluster lies more than one past the one before, so no two clusters of the chain are
  // neighbours.
  for (size_t i = 1; i < chain.size(); ++i) EXPECT_GT(chain[i], chain[i - 1] + 1);

  v.AddFile("/old.txt", std::string(bpc * 2, 'o'));
  uint32_t oldFirst = v.FirstCluster("/old.txt");
  v.Delete("/old.txt");
  // A later file takes the deleted file's first cluster: its entry now reads "poor".
  FileOptions reuse;
  // The clusters are given explicitly: first the freed oldFirst, then one ten past the fragmented
  // chain's end. The FAT entry of oldFirst must therefore point to that second cluster.
  reuse.clusters = {oldFirst, chain.back() + 10};
  v.AddFile("/newer.txt", std::string(bpc + 1, 'n'), reuse);
  EXPECT_EQ(v.GetFat(oldFirst), chain.back() + 10);
  EXPECT_EQ(v.ReadBytes(v.ClusterOffset(oldFirst), 1)[0], 'n');
  // bpc+1 bytes need two clusters, so a list of one is refused with invalid_argument.
  FileOptions tooFew;
  tooFew.clusters = {chain.back() + 20};
  EXPECT_THROW(v.AddFile("/short.txt", std::string(bpc + 1, 's'), tooFew), std::invalid_argument);

  auto bytes = fxtest::Meta(v);
  // Both FAT copies carry the fragmented chain, with the end-of-chain mark on its sixth cluster.
  for (size_t i = 0; i < chain.size(); ++i) {
    uint32_t next = i + 1 < chain.size() ? chain[i + 1] : fatimg::EndOfChain(GetParam());
    EXPECT_EQ(fxtest::RawFat(bytes, 0, chain[i]), next);
    EXPECT_EQ(fxtest::RawFat(bytes, 1, chain[i]), next);
  }

  // The image is written to a file so that fsck.fat can check it and mcopy can read the fragmented
  // file back byte for byte.
  std::string path = fxtest::TempPath("placement.img");
  std::remove(path.c_str());
  v.WriteTo(path);
  FX_NEED_TOOL("fsck.fat");
  auto fsck = fxtest::Fsck(path);
  EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
  FX_NEED_TOOL("mcopy");
  EXPECT_EQ(fxtest::Mcopy(path, "/Fragmented file.bin"), content);
  std::remove(path.c_str());
}

// Each chain damage on a five-cluster file, in both copies or in the second only.
TEST_P(PerType, ChainDamage) {
  // Each case pairs a damage step, which takes a copies mask, with the five FAT entries that
  // damage should leave.
  const FatType t = GetParam();
  const uint32_t eoc = fatimg::EndOfChain(t), bad = fatimg::BadCluster(t);
  struct Case {
    const char* what;
    void (*apply)(Volume&, uint32_t copies);
    // Expected entries of the chain's five clusters, given the chain and the marks.
    std::vector<uint32_t> (*expect)(const std::vector<uint32_t>& c, uint32_t eoc, uint32_t bad);
  };
  const Case cases[] = {
      {"ends early", [](Volume& v, uint32_t m) { v.TruncateChain("/F.BIN", 2, m); },
       [](const std::vector<uint32_t>& c, uint32_t eoc, uint32_t) {
         // Cut to two clusters: the second holds the end mark and the three after it are free.
         return std::vector<uint32_t>{c[1], eoc, 0, 0, 0};
       }},
      {"loops", [](Volume& v, uint32_t m) { v.LoopChain("/F.BIN", 1, m); },
       [](const std::vector<uint32_t>& c, uint32_t, uint32_t) {
         // The fifth cluster points back to the second instead of ending the chain.
         return std::vector<uint32_t>{c[1], c[2], c[3], c[4], c[1]};
       }},
      {"holds 0", [](Volume& v, uint32_t m) { v.SetChainEntry("/F.BIN", 2, 0, m); },
       [](const std::vector<uint32_t>& c, uint32_t eoc, uint32_t) {
         // The third cluster's entry becomes 0, a free mark inside the chain, while the other
         // links stay.
         return std::vector<uint32_t>{c[1], c[2], 0, c[4], eoc};
       }},
      {"holds 1", [](Volume& v, uint32_t m) { v.SetChainEntry("/F.BIN", 2, 1, m); },
       [](const std::vector<uint32_t>& c, uint32_t eoc, uint32_t) {
         return std::vector<uint32_t>{c[1], c[2], 1, c[4], eoc};
       }},
      {"holds a bad mark", [](Volume& v, uint32_t m) { v.MarkBad(v.Chain("/F.BIN")[3], m); },
       [](const std::vector<uint32_t>& c, uint32_t eoc, uint32_t bad) {
         // The fourth cluster's entry becomes the bad-cluster mark instead of a link to the fifth.
         return std::vector<uint32_t>{c[1], c[2], c[3], bad, eoc};
       }},
      {"freed", [](Volume& v, uint32_t m) { v.FreeChain("/F.BIN", m); },
       [](const std::vector<uint32_t>&, uint32_t, uint32_t) {
         return std::vector<uint32_t>{0, 0, 0, 0, 0};
       }},
  };
  for (const auto& c : cases) {
    // kAllFats damages both copies; kFat2 damages the second only.
    for (uint32_t copies : {fatimg::kAllFats, fatimg::kFat2}) {
      SCOPED_TRACE(std::string(c.what) + (copies == fatimg::kFat2 ? " in FAT 2" : " in both"));
      Volume v = Make(t);
      v.AddFile("/F.BIN", fatimg::PatternBytes(4 * v.BytesPerCluster() + 1, 5));
      auto chain = v.Chain("/F.BIN");
      ASSERT_EQ(chain.size(), 5u);
      c.apply(v, copies);
      auto bytes = fxtest::Meta(v);
      auto damaged = c.expect(chain, eoc, bad);
      // The entries of an undamaged chain, which the first FAT keeps when only the second was
      // damaged.
      std::vector<uint32_t> intact = {chain[1], chain[2], chain[3], chain[4], eoc};
      for (size_t i = 0; i < 5; ++i) {
        // Copy 1 (FAT 2) is damaged in both runs; copy 0 only when all copies were.
        EXPECT_EQ(fxtest::RawFat(bytes, 1, chain[i]), damaged[i]) << i;
        EXPECT_EQ(fxtest::RawFat(bytes, 0, chain[i]),
                  copies == fatimg::kFat2 ? intact[i] : damaged[i])
            << i;
      }
    }
  }
}

TEST_P(PerType, BadClustersAreSkippedByLaterFiles) {
  Volume v = Make(GetParam());
  v.AddFile("/A.BIN", std::string_view("a"));
  // next is the cluster right after A.BIN's single cluster.
  uint32_t next = v.FirstCluster("/A.BIN") + 1;
  v.MarkBad(next);
  v.MarkBad(next + 1, fatimg::kFat1);  // copies disagree about this one
  v.AddFile("/B.BIN", std::string_view("b"));
  // B.BIN passes over next, which is bad in both copies, and next+1, which is bad in FAT 1 only,
  // so it starts at next+2.
  EXPECT_EQ(v.FirstCluster("/B.BIN"), next + 2);
  auto bytes = fxtest::Meta(v);
  EXPECT_EQ(fxtest::RawFat(bytes, 0, next), fatimg::BadCluster(GetParam()));
  EXPECT_EQ(fxtest::RawFat(bytes, 1, next), fatimg::BadCluster(GetParam()));
  EXPECT_EQ(fxtest::RawFat(bytes, 0, next + 1), fatimg::BadCluster(GetParam()));
  EXPECT_EQ(fxtest::RawFat(bytes, 1, next + 1), 0u);
}

TEST_P(PerType, WipedBootSectorAndQuickFormat) {
  const FatType t = GetParam();
  Volume v = Make(t);
  v.AddFolder("/Docs");
  v.AddFile("/Docs/letter.txt", std::string(3000, 'L'));
  uint32_t letter = v.FirstCluster("/Docs/letter.txt");

  Volume wiped = v;
  wiped.WipeBootSector();
  auto w = wiped.Bytes();
  const size_t bps = v.BytesPerSector();
  // The whole boot sector reads as zero.
  EXPECT_TRUE(std::all_of(w.begin(), w.begin() + bps, [](uint8_t b) { return b == 0; }));
  if (t == FatType::Fat32) {
    for (size_t s : {1, 6, 7})  // backup and FSInfo sectors too
      EXPECT_TRUE(std::all_of(w.begin() + s * bps, w.begin() + (s + 1) * bps, [](uint8_t b) {
        return b == 0;
      })) << s;
  }
  // 0xF8 is the media byte that starts the first FAT; finding it still there shows the FATs were
  // not wiped.
  EXPECT_EQ(w[v.FatStartSector(0) * bps], 0xF8);  // the FATs are left alone

  Volume formatted = v;
  formatted.QuickFormat();
  auto q = fxtest::Meta(formatted);
  // Clusters 2 to 65 are free in both copies, except cluster 2 on FAT32, which holds the new root
  // folder and so carries the end mark.
  for (uint32_t c = 2; c < 2 + 64; ++c)
    for (unsigned copy : {0u, 1u})
      EXPECT_EQ(fxtest::RawFat(q, copy, c),
                t == FatType::Fat32 && c == 2 ? fatimg::EndOfChain(t) : 0u);
  auto root = formatted.ReadBytes(uint64_t(formatted.RootDirSector()) * bps, 32);
  // A zero first byte ends the directory, so the new root holds no entries at all.
  EXPECT_EQ(root[0], 0);  // no label, empty root
  EXPECT_TRUE(formatted.Info("/Docs").unreachable);
  // The quick format leaves the file's data in its old clusters.
  EXPECT_EQ(formatted.ReadBytes(formatted.ClusterOffset(letter), 3000),
            std::vector<uint8_t>(3000, 'L'));
  // New files go to the start of the data area again, over the old ones.
  formatted.AddFile("/NEW.TXT", std::string_view("new"));
  // New files take the first free cluster: 2, or 3 on FAT32, where cluster 2 holds the root.
  EXPECT_EQ(formatted.FirstCluster("/NEW.TXT"), t == FatType::Fat32 ? 3u : 2u);

  std::string path = fxtest::TempPath("formatted.img");
  std::remove(path.c_str());
  formatted.WriteTo(path);
  FX_NEED_TOOL("fsck.fat");
  auto fsck = fxtest::Fsck(path);
  EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
  FX_NEED_TOOL("mdir");
  std::string listing = fxtest::Mdir(path);
  EXPECT_NE(listing.find("NEW      TXT"), std::string::npos) << listing;
  // The unreachable Docs folder must not show in an outside tool's listing.
  EXPECT_EQ(listing.find("Docs"), std::string::npos) << listing;
  std::remove(path.c_str());
}

// A folder whose entry a later file took over: the folder is unreachable but its
// clusters, "." and ".." and its files stay on disk.
TEST_P(PerType, OverwrittenFolderEntry) {
  Volume v = Make(GetParam());
  v.AddFolder("/Old Projects");
  v.AddFile("/Old Projects/plan.txt", std::string_view("the plan"));
  auto folder = v.Info("/Old Projects");
  // "Old Projects" has no 8.3 form, so it takes one long record plus its short entry: two slots.
  ASSERT_EQ(folder.longEntryOffsets.size(), 1u);

  v.OverwriteEntry("/Old Projects", "/TODO.TXT", std::span<const uint8_t>());  // needs 1 of 2 slots
  EXPECT_TRUE(v.Info("/Old Projects").unreachable);
  EXPECT_TRUE(v.Info("/Old Projects/plan.txt").unreachable);
  EXPECT_EQ(v.EntryOffset("/TODO.TXT"), folder.entryOffset);
  auto e = v.ReadBytes(folder.entryOffset, 32);
  // The short name is stored as eight plus three space-padded characters with no dot.
  EXPECT_EQ(std::string(e.begin(), e.begin() + 11), "TODO    TXT");
  // 0x20 is the archive attribute, so the slot now holds a file rather than a folder.
  EXPECT_EQ(e[11], 0x20);
  auto spare = v.ReadBytes(folder.longEntryOffsets[0], 32);
  EXPECT_EQ(spare[0], 0xE5);  // the unused long-name slot reads as deleted
  // The folder's own chain is left alone, so its clusters and dot entries can still be found.
  EXPECT_EQ(v.GetFat(folder.firstCluster), fatimg::EndOfChain(GetParam()));
  auto dots = v.ReadBytes(v.ClusterOffset(folder.firstCluster), 64);
  EXPECT_EQ(std::string(dots.begin(), dots.begin() + 11), ".          ");
  // A new entry that needs more slots than the old one had is refused untouched.
  v.AddFile("/X.TXT", std::string_view("x"));
  // The longer name needs more slots than X.TXT's single one, so the call throws and X.TXT stays
  // listed and reachable.
  EXPECT_THROW(v.OverwriteEntry("/X.TXT", "/a much longer name.txt", std::span<const uint8_t>()),
               std::invalid_argument);
  EXPECT_TRUE(v.Exists("/X.TXT"));
  EXPECT_FALSE(v.Info("/X.TXT").unreachable);
}

INSTANTIATE_TEST_SUITE_P(Types, PerType,
                         ::testing::Values(FatType::Fat12, FatType::Fat16, FatType::Fat32),
                         TypeName);

// FAT12 entries straddle sectors: cluster 341 starts at byte 511 of the first FAT
// sector and ends in the next one.
TEST(Fat12, EntryAcrossTheSectorBoundary) {
  VolumeParams volParams;
  volParams.totalSectors = 2880;
  Volume v(volParams);
  // FAT12 entry n starts at byte n*3/2: 340 at 510 and 341 at 511 (511.5 rounded down), so 341
  // shares byte 511 with 340 and runs into byte 512.
  v.SetFat(340, 0x123);
  v.SetFat(341, 0xABC);
  v.SetFat(342, 0x456);
  auto fat = v.ReadBytes(uint64_t(v.FatStartSector(0)) * 512, 1024);
  // 0x123 at an even index puts 0x23 in byte 510 and its top nibble 0x1 in the low half of 511.
  // 0xABC then puts 0xC in the high half of 511 and 0xAB in 512.
  EXPECT_EQ(fat[510], 0x23);
  EXPECT_EQ(fat[511], 0xC1);  // low nibble: 340's top, high nibble: 341's low
  EXPECT_EQ(fat[512], 0xAB);
  EXPECT_EQ(v.GetFat(340), 0x123u);
  EXPECT_EQ(v.GetFat(341), 0xABCu);
  EXPECT_EQ(v.GetFat(342), 0x456u);
  EXPECT_EQ(v.GetFat(341, 1), 0xABCu);
  // Cluster numbers run from 2 to ClusterCount()+1, so ClusterCount()+2 is one past the last and
  // throws out_of_range.
  EXPECT_THROW(v.SetFat(v.ClusterCount() + 2, 1), std::out_of_range);
}

}  // namespace
