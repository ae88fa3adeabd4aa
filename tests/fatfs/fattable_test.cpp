/*
 * Tests FAT entry reading and the walks built on it. ClassifyFATEntry is checked at the boundary
 * values of each FAT type. GetFAT is checked for its range, FAT12 entries split across two
 * sectors, differing FAT copies and FAT32's top bits. ReadDataSec and GetNextRecord are checked on
 * walks along a chain, sector by sector or record by record, with damaged chains, unreadable
 * sectors and a fixed root. A TWalkPos holds the walk's cluster and index, and each call moves it
 * on until it returns false. TakeLog is called first to drop earlier messages.
 */
#include <gtest/gtest.h>

#include "fatfs/diskfs.h"
#include "fixtures/fatimg.h"
#include "memdrive.h"

using namespace pelmore;
using fatfs_test::LogHas;
using fatfs_test::TakeLog;
using fatfs_test::TMemDrive;

namespace {

// Sectors per cluster defaults to 1, so one sector is one cluster.
fatimg::Volume MakeVolume(fatimg::FatType type, uint32_t clusters, uint8_t spc = 1) {
  fatimg::VolumeParams volParams;
  volParams.type = type;
  volParams.clusterCount = clusters;
  volParams.sectorsPerCluster = spc;
  return fatimg::Volume(volParams);
}

// Sectors a walk delivers before it ends, at most `limit`.
uint32_t CountSectors(TFATdrive& drive, TWalkPos pos, uint32_t limit = 1u << 20) {
  std::vector<uint8_t> buffer(drive.BytesPerSector);
  uint32_t n = 0;
  while (n < limit && drive.ReadDataSec(pos, buffer)) ++n;
  return n;
}

}  // namespace

// For each type, 0 is free and values up to 0xFF0, 0xFFF0 or 0x0FFFFFF0 are links. Each type's bad
// value is 0xFF7, 0xFFF7 or 0x0FFFFFF7, and FAT12 also counts 0xFF1 as bad. End is 0xFF8, 0xFFF8
// or 0x0FFFFFFF. With kFATNone, 0 is free and 0xFFFF is a link.
TEST(FatTable, ClassifiesEntryValues) {
  struct Case { uint8_t type; uint32_t value; uint8_t kind; };
  const Case cases[] = {
      {kFAT12, 0, kFATFree},          {kFAT12, 1, kFATLink},           {kFAT12, 0xFF0, kFATLink},
      {kFAT12, 0xFF1, kFATBad},       {kFAT12, 0xFF7, kFATBad},        {kFAT12, 0xFF8, kFATEnd},
      {kFAT16, 0xFFF0, kFATLink},     {kFAT16, 0xFFF7, kFATBad},       {kFAT16, 0xFFF8, kFATEnd},
      {kFAT32, 0x0FFFFFF0, kFATLink}, {kFAT32, 0x0FFFFFF7, kFATBad},   {kFAT32, 0x0FFFFFFF, kFATEnd},
      {kFATNone, 0, kFATFree},        {kFATNone, 0xFFFF, kFATLink},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClassifyFATEntry(c.type, c.value), c.kind) << int(c.type) << " " << std::hex << c.value;
}

// Clusters are numbered from 2, so 5000 clusters end at 5001. A valid read logs nothing. Reads at
// 1 and 5002 return 0 and log the valid range.
TEST(FatTable, GetFATRangeAndLogMessages) {
  auto vol = MakeVolume(fatimg::FatType::Fat16, 5000);
  vol.SetFat(5001, 0x1234);  // the last valid cluster
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  TakeLog();
  EXPECT_EQ(drive.GetFAT(5001, 0), 0x1234u);
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(drive.GetFAT(1, 0), 0u);
  EXPECT_TRUE(LogHas(TakeLog(), "GetFAT error, wrong parameter: N 1 (valid range is 2-5001)"));
  EXPECT_EQ(drive.GetFAT(5002, 0), 0u);
  EXPECT_TRUE(LogHas(TakeLog(), "GetFAT error, wrong parameter: N 5002 (valid range is 2-5001)"));
}

// FAT12 entries are 1.5 bytes long. Cluster 340 starts at byte 510, so it shares byte 511 with
// cluster 341, whose entry runs on into the next sector. Cluster 342 starts at byte 513. Cluster 2
// differs only in the second FAT, and GetFAT's second argument picks the copy: 1 reads 0x3, 0 does
// not.
TEST(FatTable, Fat12EntryStraddlingTwoSectors) {
  auto vol = MakeVolume(fatimg::FatType::Fat12, 2000);
  // Cluster 341 starts at byte 511 of the first FAT sector.
  vol.SetFat(340, 0x123);
  vol.SetFat(341, 0xABC);
  vol.SetFat(342, 0x456);
  vol.SetFat(2, 0x3, fatimg::kFat2);  // copies differ
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  EXPECT_EQ(drive.GetFAT(340, 0), 0x123u);
  EXPECT_EQ(drive.GetFAT(341, 0), 0xABCu);
  EXPECT_EQ(drive.GetFAT(342, 0), 0x456u);
  EXPECT_EQ(drive.GetFAT(341, 1), 0xABCu);
  EXPECT_EQ(drive.GetFAT(2, 1), 0x3u);
  EXPECT_NE(drive.GetFAT(2, 0), 0x3u);
}

// Only the low 28 bits are kept, so 0xF0000065 reads as 0x65.
TEST(FatTable, Fat32EntriesLoseTheirTopBits) {
  auto vol = MakeVolume(fatimg::FatType::Fat32, 70000);
  vol.SetFat(100, 0xF0000065);
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  EXPECT_EQ(drive.GetFAT(100, 0), 0x65u);
}

// The last cluster is 101. Reading one cluster after another from 95 gives 7 clusters × 2 sectors
// = 14 sectors, and the step to cluster 102 is logged as out of range.
TEST(FatTable, ConsecutiveWalkStopsAtTheLastCluster) {
  auto vol = MakeVolume(fatimg::FatType::Fat12, 100, 2);
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  drive.FATCopy = 0;
  TakeLog();
  TWalkPos pos;
  pos.Cluster = 95;
  // Clusters 95..101 of 2 sectors each, and not one sector beyond.
  EXPECT_EQ(CountSectors(drive, pos), 14u);
  EXPECT_TRUE(LogHas(TakeLog(), "ReadDataSec error, wrong parameter: cluster 102 (valid range is 0-101)"));
}

// A chain of six clusters placed apart is damaged at entry 2. A free link, 1, a bad mark or 6000
// (past 5001) each end the walk after the 3 sectors read before the damaged link. A loop back to
// the start reads more than 6 sectors, but no more than ClusterCount + 1.
TEST(FatTable, BrokenChainsEndTheWalk) {
  struct Case { const char* what; int damage; uint32_t sectors; };
  // A chain of 6 clusters; damage at its third cluster.
  const Case cases[] = {
      {"intact", 0, 6},  {"loop back to the start", 1, 0}, {"free link", 2, 3},
      {"link of 1", 3, 3}, {"bad mark", 4, 3},              {"link past the end", 5, 3},
  };
  for (const Case& c : cases) {
    auto vol = MakeVolume(fatimg::FatType::Fat16, 5000);
    fatimg::FileOptions opt;
    opt.placement = fatimg::Placement::Fragmented;
    vol.AddFile("/F.BIN", fatimg::PatternBytes(6 * 512, 2), opt);
    switch (c.damage) {
      case 1: vol.LoopChain("/F.BIN", 0); break;
      case 2: vol.SetChainEntry("/F.BIN", 2, 0); break;
      case 3: vol.SetChainEntry("/F.BIN", 2, 1); break;
      case 4: vol.SetChainEntry("/F.BIN", 2, 0xFFF7); break;
      case 5: vol.SetChainEntry("/F.BIN", 2, 6000); break;
    }
    TMemDrive drive(vol);
    ASSERT_TRUE(drive.Open(true));
    TWalkPos pos;
    pos.Cluster = vol.FirstCluster("/F.BIN");
    const uint32_t n = CountSectors(drive, pos);
    if (c.damage == 1) {
      EXPECT_LE(n, drive.ClusterCount + 1) << c.what;  // a loop ends after ClusterCount steps
      EXPECT_GT(n, 6u) << c.what;
    } else {
      EXPECT_EQ(n, c.sectors) << c.what;
    }
  }
}

// Forty files plus the dot records make 42 records, and a 2-sector cluster holds 32, so D needs
// two clusters. The first record is "." and the sixteen records of one sector cost one device
// read. After 64 records, the walk is on the second cluster.
TEST(FatTable, RecordsOfAChainAndAFailedReadThatSetsNoTag) {
  auto vol = MakeVolume(fatimg::FatType::Fat16, 5000, 2);
  vol.AddFolder("/D");
  for (int i = 0; i < 40; ++i) vol.AddFile("/D/F" + std::to_string(i) + ".TXT", "x");
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  const uint32_t first = vol.FirstCluster("/D");
  ASSERT_GE(vol.Chain("/D").size(), 2u);  // 42 records need two clusters of 32
  TWalkPos pos;
  pos.Cluster = first;
  TDirRecord record{};
  uint32_t reads = drive.Reads;
  ASSERT_TRUE(drive.GetNextRecord(pos, record));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record.data()), 11), ".          ");
  for (int i = 1; i < 16; ++i) ASSERT_TRUE(drive.GetNextRecord(pos, record));
  EXPECT_EQ(drive.Reads - reads, 1u);  // sixteen records of one sector: one read
  for (int i = 16; i < 64; ++i) ASSERT_TRUE(drive.GetNextRecord(pos, record));
  EXPECT_EQ(pos.Cluster, vol.Chain("/D")[1]);

  // A sector that cannot be read ends the walk; once readable it is read afresh.
  const uint32_t sector = drive.ClusterToSector(vol.Chain("/D")[1]);
  drive.Failing.insert(sector);
  // Dropped so that the unreadable sector is not served from the buffer.
  drive.RecordBuffer.Invalidate();
  TWalkPos again;
  again.Cluster = vol.Chain("/D")[1];
  EXPECT_FALSE(drive.GetNextRecord(again, record));
  drive.Failing.clear();
  // The walk restarts at the cluster's first record, now that its sector reads again.
  again.Index = 0;
  ASSERT_TRUE(drive.GetNextRecord(again, record));
  EXPECT_NE(record[0], 0);  // the real record, not a stale or zeroed buffer
}

// The root has 32 records, which fill two sectors. The patch fills the root and the sectors after
// it with 'A', so no record looks empty and the walk can only stop at the root's end. That gives
// 32 records and 2 sectors.
TEST(FatTable, FixedRootEndsWithItsLastSector) {
  fatimg::VolumeParams volParams;
  volParams.totalSectors = 2880;
  volParams.rootEntries = 32;  // two sectors
  fatimg::Volume vol(volParams);
  // Fill the sectors behind the root (the data area) with non-zero records.
  std::vector<uint8_t> junk(4096, 'A');
  vol.PatchBytes(static_cast<uint64_t>(vol.RootDirSector()) * 512, junk);
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  TWalkPos pos = drive.StartOfFolder(0, drive.RootDirSector);
  TDirRecord record{};
  uint32_t n = 0;
  while (n < 1000 && drive.GetNextRecord(pos, record)) ++n;
  EXPECT_EQ(n, 32u);
  EXPECT_EQ(CountSectors(drive, drive.StartOfFolder(0, drive.RootDirSector)), 2u);
}
