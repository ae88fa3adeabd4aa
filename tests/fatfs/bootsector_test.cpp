/*
 * Checks how a drive turns a boot sector into volume geometry and how opening a volume sets up its
 * folders. BootRecord packs a BootFields value into a 512-byte sector at the fixed little-endian
 * offsets, and ParseBootSector is run on it directly to check the derived counts, the FAT type and
 * the message boxes, which TScriptedHost collects. The later tests build whole images with fatimg
 * and call Open, checking the Root, Deleted, Lost and Searched folders, the choice of FAT copy for
 * an empty FAT, and that the drive's teardown frees the folder entries it holds.
 */
#include <gtest/gtest.h>

#include "fatfs/diskfs.h"
#include "fixtures/fatimg.h"
#include "foundation/scriptedhost.h"
#include "memdrive.h"

using namespace pelmore;
using fatfs_test::TMemDrive;

namespace {

// Defaults describe a small FAT12/16-style volume, but both total fields are zero, so each test
// must set total32 (or total16) before parsing.
struct BootFields {
  uint16_t bytesPerSector = 512;
  uint8_t sectorsPerCluster = 1;
  uint16_t reserved = 1;
  uint8_t fats = 2;
  uint16_t rootEntries = 512;
  uint16_t total16 = 0;
  uint16_t fat16 = 16;
  uint32_t total32 = 0;
  uint32_t fat32 = 0;
  uint32_t rootCluster = 2;
  std::string label = "MYLABEL    ";
  bool fat32Layout = false;
};

// The sector starts zeroed, so any field left unset reads as 0. A label longer than 11 characters
// is cut off, and the sector ends with the 0x55 0xAA signature.
std::vector<uint8_t> BootRecord(const BootFields& f) {
  std::vector<uint8_t> b(512, 0);
  auto le16 = [&](size_t at, uint16_t v) { b[at] = v & 0xFF; b[at + 1] = v >> 8; };
  auto le32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF; };
  le16(0x0B, f.bytesPerSector);
  b[0x0D] = f.sectorsPerCluster;
  le16(0x0E, f.reserved);
  b[0x10] = f.fats;
  le16(0x11, f.rootEntries);
  le16(0x13, f.total16);
  le16(0x16, f.fat16);
  le32(0x20, f.total32);
  // The wide fields are written only for the FAT32 layout: otherwise the label goes at 0x2B and
  // covers 0x2C, which would overwrite the root cluster.
  if (f.fat32Layout) {
    le32(0x24, f.fat32);
    le32(0x2C, f.rootCluster);
  }
  const size_t labelAt = f.fat32Layout ? 0x47 : 0x2B;
  for (size_t i = 0; i < f.label.size() && i < 11; ++i) b[labelAt + i] = f.label[i];
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

}  // namespace

// Only the cluster count picks the type. With 1 sector per cluster, total32 = 65 + 4085 gives
// exactly 4085 clusters, the smallest FAT16 count, and 4084 is the largest FAT12 count.
TEST(BootSector, TypeFollowsClusterCountAtTheThresholds) {
  struct Case { uint32_t clusters; uint8_t type; };
  for (const Case c : {Case{4084, kFAT12}, Case{4085, kFAT16}, Case{65524, kFAT16},
                       Case{65525, kFAT32}}) {
    BootFields f;  // first data sector 1 + 2*16 + 32 = 65
    f.total32 = 65 + c.clusters;
    TMemDrive drive({});
    ASSERT_TRUE(drive.ParseBootSector(BootRecord(f), true));
    EXPECT_EQ(drive.FirstDataSector, 65u);
    EXPECT_EQ(drive.ClusterCount, c.clusters);
    EXPECT_EQ(drive.FATType, c.type) << c.clusters;
  }
}

TEST(BootSector, Fat32TakesTheWideFieldsAndStartsTheRootAtItsCluster) {
  BootFields f;
  f.fat32Layout = true;
  f.sectorsPerCluster = 8;
  f.reserved = 32;
  f.rootEntries = 0;
  f.fat16 = 0;
  f.fat32 = 1000;
  f.total32 = 1'000'000;
  f.rootCluster = 5;
  f.label = "BIG VOLUME ";
  TMemDrive drive({});
  ASSERT_TRUE(drive.ParseBootSector(BootRecord(f), true));
  EXPECT_EQ(drive.FATType, kFAT32);
  EXPECT_EQ(drive.SectorsPerFAT, 1000);
  // The FAT area is 2 FATs of 1000 sectors each, so 2000 sectors; the first data sector is 32
  // reserved + 2000 = 2032.
  EXPECT_EQ(drive.FATAreaSectors, 2000u);
  EXPECT_EQ(drive.RootDirSectors, 0);
  EXPECT_EQ(drive.FirstDataSector, 2032u);
  EXPECT_EQ(drive.TotalSectors, 1'000'000u);
  EXPECT_EQ(drive.DataSectors, 1'000'000u - 2032u);
  EXPECT_EQ(drive.ClusterCount, (1'000'000u - 2032u) / 8);
  EXPECT_EQ(drive.RootCluster, 5u);
  // Clusters are numbered from 2, so root cluster 5 starts (5 - 2) * 8 = 24 sectors after the
  // first data sector.
  EXPECT_EQ(drive.RootDirSector, static_cast<int32_t>(2032 + 3 * 8));
  EXPECT_EQ(drive.BytesPerCluster, 4096u);
  EXPECT_EQ(drive.Name, "BIG VOLUME ");
}

// Odd but usable fields still parse (result true) and give one box captioned Information. Fields
// that would divide by zero fail with the caption Error. Every box has the kind Information, and
// quiet mode shows none at all.
TEST(BootSector, BoxesForOddFieldsUnlessQuiet) {
  struct Case {
    const char* what;
    BootFields fields;
    bool result;
    std::string text;
    std::string caption;
  };
  BootFields bigCluster;
  // 1024 bytes per sector times 128 sectors is 131072 bytes per cluster, above the 32768 limit
  // named in the message.
  bigCluster.sectorsPerCluster = 128;
  bigCluster.bytesPerSector = 1024;
  bigCluster.rootEntries = 0;
  bigCluster.total32 = 100000;
  BootFields rootHigh;
  rootHigh.fat32Layout = true;
  rootHigh.rootEntries = 0;
  rootHigh.fat16 = 0;
  rootHigh.fat32 = 600;
  rootHigh.total32 = 70000;
  rootHigh.rootCluster = 999999;
  // Copied from rootHigh so that only the root cluster differs.
  BootFields rootLow = rootHigh;
  rootLow.rootCluster = 1;
  BootFields zeroSector;
  zeroSector.bytesPerSector = 0;
  BootFields zeroCluster;
  zeroCluster.sectorsPerCluster = 0;
  const std::vector<Case> cases = {
      {"cluster 128 KiB", bigCluster, true,
       "bad parameter in boot sector: bytes per sector (131072) > 32768 !", "Information"},
      {"root above count", rootHigh, true,
       "bad parameter in boot sector: root directory cluster (999999) > count of clusters !",
       "Information"},
      {"root below 2", rootLow, true, "bad parameter in boot sector: root directory cluster (1) < 2 !",
       "Information"},
      {"zero bytes per sector", zeroSector, false,
       "Bad parameters for calculating logical drive information from Boot Sector", "Error"},
      {"zero sectors per cluster", zeroCluster, false,
       "Bad parameters for calculating logical drive information from Boot Sector", "Error"},
  };
  for (const Case& c : cases) {
    for (bool quiet : {false, true}) {
      // A new host for each pass, so boxes from the loud pass never reach the quiet one.
      TScriptedHost host;
      TScopedHost scope(host);
      TMemDrive drive({});
      EXPECT_EQ(drive.ParseBootSector(BootRecord(c.fields), quiet), c.result) << c.what;
      if (quiet) {
        EXPECT_TRUE(host.Boxes.empty()) << c.what;
      } else {
        ASSERT_EQ(host.Boxes.size(), 1u) << c.what;
        EXPECT_EQ(host.Boxes[0].Text, c.text);
        EXPECT_EQ(host.Boxes[0].Caption, c.caption);
        EXPECT_EQ(host.Boxes[0].Kind, TMsgKind::Information);
      }
    }
  }
}

// A boot sector that reads but fails to parse still leaves the special folders in place; a sector
// that cannot be read leaves them null.
TEST(BootSector, OpenCreatesFoldersEvenWhenTheParseFailsButNotWhenUnreadable) {
  BootFields f;
  f.bytesPerSector = 0;
  TScriptedHost host;
  TScopedHost scope(host);
  TMemDrive bad(BootRecord(f));
  // Sets the boot sector and the volume start to the first sector of the one-sector image.
  bad.BootSector = bad.VolumeStart = 0;
  EXPECT_FALSE(bad.Open(false));
  EXPECT_NE(bad.RootDir, nullptr);
  EXPECT_NE(bad.SearchedDir, nullptr);

  TMemDrive unreadable(BootRecord(BootFields{}));
  // Makes sector 0 fail to read, so Open never reaches the parse.
  unreadable.Failing.insert(0);
  EXPECT_FALSE(unreadable.Open(false));
  EXPECT_EQ(unreadable.RootDir, nullptr);
  EXPECT_EQ(unreadable.LostDir, nullptr);
}

TEST(BootSector, OpenLogsTheBootSectorAndSetsUpTheSpecialFolders) {
  fatimg::VolumeParams volParams;
  volParams.totalSectors = 2880;
  volParams.label = "FLOPPY";
  fatimg::Volume vol(volParams);
  vol.AddFile("/A.BIN", fatimg::PatternBytes(3000, 1));  // a chain of several clusters
  TMemDrive drive(vol);
  // Empties the log first, so the next TakeLog holds only what Open writes.
  fatfs_test::TakeLog();
  ASSERT_TRUE(drive.Open(true));
  EXPECT_TRUE(fatfs_test::LogHas(fatfs_test::TakeLog(), "Hexdump"));
  // The label comes back padded with spaces to 11 characters.
  EXPECT_EQ(drive.Name, "FLOPPY     ");
  EXPECT_EQ(drive.FATType, kFAT12);
  EXPECT_EQ(drive.FATCopy, 1);
  EXPECT_EQ(drive.Flags & kVolumeEmptyFat, 0);
  EXPECT_EQ(drive.FileSystemName(), "FAT12");
  auto* root = dynamic_cast<TFATDirectory*>(drive.RootDir);
  auto* deleted = dynamic_cast<TFATDirectory*>(drive.DeletedDir);
  auto* lost = dynamic_cast<TFATDirectory*>(drive.LostDir);
  ASSERT_TRUE(root && deleted && lost && drive.SearchedDir);
  EXPECT_EQ(root->Name, "Root");
  EXPECT_EQ(deleted->Name, "Deleted");
  EXPECT_EQ(root->FirstSector, static_cast<int32_t>(vol.RootDirSector()));
  EXPECT_EQ(deleted->FirstSector, root->FirstSector);
  // The root's entries stay unread until ReadEntries; only Lost starts with an empty list.
  EXPECT_EQ(root->Items, nullptr);
  ASSERT_NE(lost->Items, nullptr);
  EXPECT_TRUE(lost->Items->empty());
  EXPECT_EQ(drive.SearchedDir->Name, "Searched");
}

// A FAT with no chains except the FAT32 root's is read as empty: FATCopy becomes 0 and the flag is
// set. One file's chain keeps copy 1 in use.
TEST(BootSector, EmptyFatMeansConsecutiveClusters) {
  struct Case {
    const char* what;
    fatimg::FatType type;
    bool addFile;
    bool empty;
  };
  for (const Case c : {Case{"fresh FAT16", fatimg::FatType::Fat16, false, true},
                       Case{"FAT32 whose only chain is its root", fatimg::FatType::Fat32, false, true},
                       Case{"FAT32 with a file", fatimg::FatType::Fat32, true, false}}) {
    fatimg::VolumeParams volParams;
    volParams.type = c.type;
    volParams.clusterCount = c.type == fatimg::FatType::Fat32 ? 70000 : 5000;
    fatimg::Volume vol(volParams);
    if (c.addFile) vol.AddFile("/F.BIN", fatimg::PatternBytes(3000, 1));
    TMemDrive drive(vol);
    ASSERT_TRUE(drive.Open(true)) << c.what;
    EXPECT_EQ(drive.FATCopy, c.empty ? 0 : 1) << c.what;
    EXPECT_EQ((drive.Flags & kVolumeEmptyFat) != 0, c.empty) << c.what;
  }
}

TEST(BootSector, BlankLabelIsKept) {
  BootFields f;
  f.total32 = 10000;
  f.label = "           ";
  TMemDrive drive({});
  ASSERT_TRUE(drive.ParseBootSector(BootRecord(f), true));
  // Compared untrimmed: an all-space label is stored as is.
  EXPECT_EQ(drive.Name, "           ");
}

TEST(BootSector, FreeingTheDriveFreesEverythingListedBelowIt) {
  fatimg::VolumeParams volParams;
  volParams.totalSectors = 2880;
  fatimg::Volume vol(volParams);
  vol.AddFolder("/DOCS");
  vol.AddFile("/DOCS/A.TXT", "a");
  auto drive = std::make_unique<TMemDrive>(vol);
  ASSERT_TRUE(drive->Open(true));
  auto& root = fatfs_test::Root(*drive);
  root.ReadEntries(false, true);
  // DOCS is the root's only live entry, so it is the first item.
  auto* docs = dynamic_cast<TFATDirectory*>((*root.Items)[0].get());
  ASSERT_NE(docs, nullptr);
  docs->ReadEntries(false, true);
  ASSERT_EQ(docs->Items->size(), 1u);
  // A copy sharing the list, as the search results keep them, must give it up first.
  auto copy = std::make_unique<TFATDirectory>();
  docs->AssignTo(*copy);
  EXPECT_EQ(copy->Items, docs->Items);
  EXPECT_EQ(copy->FirstCluster, docs->FirstCluster);
  // Clearing the pointer before the reset means the copy's destructor never touches the shared
  // list, which the next check finds still holding its one entry.
  copy->Items = nullptr;
  copy.reset();
  EXPECT_EQ(docs->Items->size(), 1u);
  drive.reset();  // the sanitizer build proves nothing leaks or is freed twice
}
