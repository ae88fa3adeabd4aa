// Which clusters a file's content comes from: chains, free clusters in disk
// order, broken chains, and the clusters inferred across deleted files.
#include "fatfs/clusterorder.h"

#include <gtest/gtest.h>

#include <map>

#include "fatfs/diskfs.h"
#include "fixtures/fatimg.h"
#include "memdrive.h"

using namespace pelmore;
using fatfs_test::TMemDrive;

namespace {

constexpr uint32_t kCluster = 512;

fatimg::Volume Fat16() {
  fatimg::VolumeParams volParams;
  volParams.type = fatimg::FatType::Fat16;
  volParams.clusterCount = 5000;
  return fatimg::Volume(volParams);
}

fatimg::FileOptions At(std::vector<uint32_t> clusters) {
  fatimg::FileOptions options;
  options.clusters = std::move(clusters);
  return options;
}

// The content as the byte cursor delivers it and as the batched reader does;
// both must agree.
std::vector<uint8_t> ReadBoth(TFATdrive& drive, uint32_t first, uint32_t size, uint8_t fat, bool deleted) {
  ContentCursor cursor;
  drive.OpenContent(first, size, cursor, deleted);
  std::vector<uint8_t> viaCursor, viaRuns, piece(65536);
  uint32_t n = 0;
  while (drive.ReadContent(cursor, 700, piece.data(), fat, n) && n > 0)
    viaCursor.insert(viaCursor.end(), piece.begin(), piece.begin() + n);
  TContentRunReader reader(drive, first, size, fat, deleted);
  while (reader.Read(piece.data(), 65536, n) && n > 0) viaRuns.insert(viaRuns.end(), piece.begin(), piece.begin() + n);
  EXPECT_EQ(viaCursor, viaRuns) << "first cluster " << first << " FAT " << int(fat);
  return viaCursor;
}

std::vector<uint32_t> RunOf(TFATdrive& drive, uint32_t first, uint32_t size, uint8_t fat, bool deleted) {
  TClusterRun run(drive, first, size, fat, deleted);
  std::vector<uint32_t> clusters;
  for (uint32_t i = 0; uint32_t c = run.Cluster(i); ++i) clusters.push_back(c);
  return clusters;
}

}  // namespace

// Deleted A starts at 10 (2 clusters), B at 11 (3), C at 13 (1), D at 14 (2):
// C and D are unambiguous, then A = 10,12 and B = 11,16,17.
TEST(ClusterOrder, InterleavedDeletedFilesEachComeBackWhole) {
  auto vol = Fat16();
  struct File {
    const char* path;
    std::vector<uint32_t> clusters;
  };
  const File files[] = {{"/A.BIN", {10, 12}}, {"/B.BIN", {11, 16, 17}}, {"/C.BIN", {13}}, {"/D.BIN", {14, 15}}};
  std::vector<std::vector<uint8_t>> contents;
  for (size_t k = 0; k < std::size(files); ++k) {
    // Sizes that end inside the last cluster.
    contents.push_back(fatimg::PatternBytes(files[k].clusters.size() * kCluster - 100, 40 + k));
    vol.AddFile(files[k].path, contents.back(), At(files[k].clusters));
  }
  for (const File& f : files) vol.Delete(f.path);
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  for (size_t k = 0; k < std::size(files); ++k) {
    const uint32_t size = static_cast<uint32_t>(contents[k].size());
    EXPECT_EQ(RunOf(drive, files[k].clusters[0], size, 0, true), files[k].clusters) << files[k].path;
    for (uint8_t fat : {0, 1, 2}) EXPECT_EQ(ReadBoth(drive, files[k].clusters[0], size, fat, true), contents[k]) << files[k].path;
  }
}

// "No FAT" reads the clusters that are free now: a deleted file fragmented
// around live files comes back whole; the live files' clusters are never its own.
TEST(ClusterOrder, ConsecutiveReadingSkipsClustersInUse) {
  auto vol = Fat16();
  const auto gone = fatimg::PatternBytes(5 * kCluster - 7, 50);
  vol.AddFile("/GONE.BIN", gone, At({20, 21, 23, 24, 26}));
  vol.AddFile("/LIVE1.BIN", fatimg::PatternBytes(kCluster, 51), At({22}));
  vol.AddFile("/LIVE2.BIN", fatimg::PatternBytes(kCluster, 52), At({25}));
  vol.Delete("/GONE.BIN");
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  for (uint8_t fat : {0, 1}) EXPECT_EQ(ReadBoth(drive, 20, gone.size(), fat, true), gone) << int(fat);
  // A live file read without a FAT takes the clusters after its first as they are.
  EXPECT_EQ(RunOf(drive, 22, 3 * kCluster, 0, false), (std::vector<uint32_t>{22, 23, 24}));
}

// A chain that breaks off goes on with the free clusters after the break and
// never repeats a cluster.
TEST(ClusterOrder, BrokenChainsContinueWithFreeClusters) {
  enum class Damage { FreedChain, TruncatedAfterOne, LoopsBack };
  for (Damage damage : {Damage::FreedChain, Damage::TruncatedAfterOne, Damage::LoopsBack}) {
    auto vol = Fat16();
    const auto data = fatimg::PatternBytes(4 * kCluster, 60);
    vol.AddFile("/F.BIN", data, At({50, 51, 52, 53}));
    if (damage == Damage::FreedChain) vol.FreeChain("/F.BIN");
    if (damage == Damage::TruncatedAfterOne) vol.TruncateChain("/F.BIN", 1);
    if (damage == Damage::LoopsBack) vol.SetChainEntry("/F.BIN", 1, 50);  // 51 links back to 50
    TMemDrive drive(vol);
    ASSERT_TRUE(drive.Open(true));
    const auto run = RunOf(drive, 50, data.size(), 1, false);
    const std::vector<uint32_t> expected =
        damage == Damage::LoopsBack ? std::vector<uint32_t>{50, 51, 54, 55} : std::vector<uint32_t>{50, 51, 52, 53};
    EXPECT_EQ(run, expected) << int(damage);
    if (damage != Damage::LoopsBack) {
      EXPECT_EQ(ReadBoth(drive, 50, data.size(), 1, false), data) << int(damage);
    }
  }
}

// A run ends with the volume: a size beyond it is not filled with repeats.
TEST(ClusterOrder, RunsEndWithTheVolume) {
  auto vol = Fat16();
  const uint32_t last = vol.ClusterCount() + 1;
  vol.AddFile("/END.BIN", fatimg::PatternBytes(kCluster, 70), At({last}));
  vol.Delete("/END.BIN");
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  for (uint8_t fat : {0, 1}) {
    EXPECT_EQ(RunOf(drive, last, 10 * kCluster, fat, true), std::vector<uint32_t>{last});
    EXPECT_EQ(ReadBoth(drive, last, 10 * kCluster, fat, true).size(), kCluster);
  }
  EXPECT_TRUE(RunOf(drive, 0, 100, 0, true).empty());
  EXPECT_TRUE(RunOf(drive, last + 1, 100, 1, true).empty());
}

// The empty-FAT test looks past the first sixteen clusters: a volume that starts
// with one-cluster folders (end marks only) keeps its FAT, and its fragmented
// file reads right. A FAT that cannot be read is never called empty.
TEST(ClusterOrder, EmptyFatTestLooksAtTheWholeFat) {
  for (auto type : {fatimg::FatType::Fat16, fatimg::FatType::Fat32}) {
    fatimg::VolumeParams volParams;
    volParams.type = type;
    volParams.clusterCount = type == fatimg::FatType::Fat32 ? 70000 : 5000;
    fatimg::Volume vol(volParams);
    for (int k = 0; k < 20; ++k) vol.AddFolder("/D" + std::to_string(k));
    fatimg::FileOptions fragmented;
    fragmented.placement = fatimg::Placement::Fragmented;
    const auto data = fatimg::PatternBytes(6 * kCluster, 80);
    vol.AddFile("/FRAG.BIN", data, fragmented);
    {
      TMemDrive drive(vol);
      ASSERT_TRUE(drive.Open(true));
      EXPECT_EQ(drive.FATCopy, 1);
      EXPECT_EQ(drive.Flags & kVolumeEmptyFat, 0u);
      EXPECT_EQ(ReadBoth(drive, vol.FirstCluster("/FRAG.BIN"), data.size(), drive.FATCopy, false), data);
    }
    auto formatted = vol;
    formatted.QuickFormat();
    TMemDrive empty(formatted);
    ASSERT_TRUE(empty.Open(true));
    EXPECT_EQ(empty.FATCopy, 0);
    TMemDrive unreadable(formatted);
    unreadable.Failing.insert(formatted.FatStartSector(0) + 1);
    ASSERT_TRUE(unreadable.Open(true));
    EXPECT_EQ(unreadable.FATCopy, 1);
  }
}

// Deleted records that cannot be entries are not listed (and so never fail a
// save); a deleted file whose first cluster a live file owns now is "overwritten".
TEST(ClusterOrder, ImpossibleRecordsAndOverwrittenFiles) {
  auto vol = Fat16();
  vol.AddFile("/OLD.BIN", fatimg::PatternBytes(2 * kCluster, 90), At({100, 101}));
  vol.Delete("/OLD.BIN");
  vol.AddFile("/NEW.BIN", fatimg::PatternBytes(3 * kCluster, 91), At({100, 300, 301}));
  vol.AddFile("/FINE.BIN", fatimg::PatternBytes(kCluster, 92), At({200}));
  vol.Delete("/FINE.BIN");
  auto record = [](std::string_view name, uint8_t attributes, uint32_t cluster, uint32_t size) {
    std::vector<uint8_t> r(32, 0);
    std::copy(name.begin(), name.end(), r.begin());
    r[0] = 0xE5;
    r[0x0B] = attributes;
    r[0x14] = static_cast<uint8_t>(cluster >> 16);
    r[0x15] = static_cast<uint8_t>(cluster >> 24);
    r[0x1A] = static_cast<uint8_t>(cluster);
    r[0x1B] = static_cast<uint8_t>(cluster >> 8);
    for (int i = 0; i < 4; ++i) r[0x1C + i] = static_cast<uint8_t>(size >> (8 * i));
    return r;
  };
  std::vector<uint8_t> records;
  for (const auto& r : {
           record(std::string("xa\0b\0c\0d\0e", 11), 0x00, 7602176, 0xFFFFFFFF),  // a long-name remnant
           record("XOUTSIDETXT", 0x20, 7602176, 10),                               // cluster outside the volume
           record("XHUGE   BIN", 0x20, 400, 0xFFFFFFFF),                           // larger than the volume
           record("XBAD*NAMTXT", 0x20, 400, 10),                                   // no short-name character
           record("XRESERVDTXT", 0xC0, 400, 10),                                   // reserved attribute bits
       })
    records.insert(records.end(), r.begin(), r.end());
  vol.AppendRecords("/", records);
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  auto& root = fatfs_test::Root(drive);
  EXPECT_EQ(fatfs_test::ListNames(root, true), (std::vector<std::string>{"\xE5LD.BIN", "\xE5INE.BIN"}));
  std::map<std::string, uint8_t> conditions;
  for (const auto& e : *root.Items) {
    if (auto* f = dynamic_cast<TFATFile*>(e.get())) conditions[f->Name] = f->Condition;
  }
  EXPECT_EQ(conditions["\xE5LD.BIN"], kConditionOverwritten);
  EXPECT_EQ(conditions["\xE5INE.BIN"], kConditionGood);
  EXPECT_STREQ(ConditionText(kConditionOverwritten), "overwritten");
}
