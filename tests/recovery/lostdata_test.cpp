#include "recovery/lostdata.h"

#include <gtest/gtest.h>

#include <random>

#include "foundation/statusmodel.h"
#include "recovery/save.h"
#include "recovery_fixture.h"

using namespace pelmore;
using namespace recovery_test;

namespace {

fatimg::Volume Fat16(uint8_t sectorsPerCluster = 1) {
  fatimg::VolumeParams volParams;
  volParams.type = fatimg::FatType::Fat16;
  volParams.clusterCount = 5000;
  volParams.sectorsPerCluster = sectorsPerCluster;
  return fatimg::Volume(volParams);
}

// Runs the search with whatever range port the test installed.
std::vector<std::string> RunSearch(TMemDrive& drive) {
  static_cast<void>(FindLostData(drive, nullptr));
  return Names(*drive.LostDir);
}

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::string N(uint32_t n) { return std::to_string(n); }

TEST(LostData, OverwrittenFolderIsFoundAndThenAbsorbedByItsParent) {
  TScriptedHost host;
  TScopedHost scoped(host);
  auto vol = Fat16();
  fatimg::FileOptions high;
  high.clusters = {200};
  vol.AddFolder("/PARENT", high);
  vol.AddFolder("/PARENT/CHILD");
  vol.AddFile("/PARENT/CHILD/NOTE.TXT", "note");
  vol.AddFolder("/EMPTY");  // only "." and "..": never a lost folder
  const uint32_t child = vol.FirstCluster("/PARENT/CHILD");
  ASSERT_LT(child, 200u);
  vol.OverwriteEntry("/PARENT", "/NEW.TXT", Bytes("new"));
  vol.OverwriteEntry("/EMPTY", "/E.TXT", Bytes("e"));

  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  TRangeAnswer range;

  // Up to just below the parent: the child stands alone.
  range.Start = "2";
  range.End = "199";
  const TOperationReport report = FindLostData(drive, nullptr);
  ASSERT_EQ(Names(*drive.LostDir), std::vector<std::string>{"cluster " + N(child) + "/"});
  EXPECT_EQ(report.Entries, 1u);
  EXPECT_TRUE(report.Ok());
  auto* found = FindEntry<TFATDirectory>(*drive.LostDir, "cluster " + N(child));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->FirstCluster, child);
  EXPECT_EQ(found->Deleted, kEntryLost);
  EXPECT_EQ(found->Parent, drive.LostDir);
  EXPECT_EQ(found->Items, nullptr);

  // The whole volume: the parent is found and the child shows inside it only.
  range.Start.clear();
  range.End.clear();
  ASSERT_EQ(RunSearch(drive), std::vector<std::string>{"cluster 200/"});
  auto& parent = *FindEntry<TFATDirectory>(*drive.LostDir, "cluster 200");
  parent.ReadEntries(false, false);
  EXPECT_EQ(Names(parent), std::vector<std::string>{"CHILD/"});
  EXPECT_TRUE(host.MainWindowEnabled);
  EXPECT_FALSE(StatusDialog().Visible());

  // Cancel in the range dialog leaves "Lost" as it was.
  range.Cancel = true;
  EXPECT_EQ(RunSearch(drive), std::vector<std::string>{"cluster 200/"});
}

TEST(LostData, FileWithoutEntryIsTypedBySignature) {
  TScriptedHost host;
  TScopedHost scoped(host);
  OptionsGuard options;
  auto base = Fat16();
  auto jpeg = fatimg::PatternBytes(1500, 7);
  jpeg[0] = 0xFF;
  jpeg[1] = 0xD8;
  jpeg[2] = 0xFF;
  jpeg[3] = 0xE0;
  base.AddFile("/PIC.JPG", jpeg);
  const uint32_t first = base.FirstCluster("/PIC.JPG");
  base.OverwriteEntry("/PIC.JPG", "/OTHER.TXT", Bytes("o"));
  const std::string name = "cluster " + N(first) + ".JPG";

  struct Case {
    const char* label;
    bool findFiles;
    bool markBad;
    uint8_t skipBad;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"found", true, false, 0, {name}},
      {"lost files off", false, false, 0, {}},
      {"bad cluster skipped", true, true, 1, {}},
      {"bad cluster examined when not skipping", true, true, 0, {name}},
  };
  for (const auto& c : cases) {
    auto vol = base;
    if (c.markBad) vol.MarkBad(first);
    TMemDrive drive(vol);
    ASSERT_TRUE(drive.Open(true));
    drive.SkipBadClusters = c.skipBad;
    AppOptions().FindLostFiles = c.findFiles;
    TRangeAnswer range;
    EXPECT_EQ(RunSearch(drive), c.expected) << c.label;
    if (auto* file = FindEntry<TFATFile>(*drive.LostDir, name)) {
      EXPECT_EQ(file->FirstCluster, first);
      EXPECT_EQ(file->Size, 1474560u);  // the setting's default
      EXPECT_EQ(file->Attributes, 0x20);
      EXPECT_EQ(file->Deleted, kEntryLost);
      EXPECT_EQ(file->Time, 0);
      EXPECT_EQ(file->Parent, drive.LostDir);
    }
  }
}

TEST(LostData, Mp3RunIsOneFileAndJpegClustersAreEach) {
  TScriptedHost host;
  TScopedHost scoped(host);
  auto vol = Fat16(8);  // 4096-byte clusters
  std::vector<uint8_t> content(5 * 4096, 0x11);
  // Three clusters of back-to-back MPEG-1 Layer III frames (417 bytes each).
  for (size_t i = 0; i + 4 <= 3 * 4096; i += 417) {
    content[i] = 0xFF;
    content[i + 1] = 0xFA;
    content[i + 2] = 0x90;
    content[i + 3] = 0x00;
  }
  // Then two clusters that each start like a JPEG.
  for (size_t c = 3; c < 5; ++c) {
    content[c * 4096] = 0xFF;
    content[c * 4096 + 1] = 0xD8;
    content[c * 4096 + 2] = 0xFF;
    content[c * 4096 + 3] = 0xE0;
  }
  vol.AddFile("/MIX.BIN", content);
  const uint32_t f = vol.FirstCluster("/MIX.BIN");
  ASSERT_EQ(vol.Chain("/MIX.BIN").back(), f + 4);
  vol.OverwriteEntry("/MIX.BIN", "/O.TXT", Bytes("o"));

  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  TRangeAnswer range;
  EXPECT_EQ(RunSearch(drive),
            (std::vector<std::string>{"cluster " + N(f) + ".MP3", "cluster " + N(f + 3) + ".JPG",
                                      "cluster " + N(f + 4) + ".JPG"}));
}

TEST(LostData, Fat16RootAreaSectorBehindDestroyedEntries) {
  TScriptedHost host;
  TScopedHost scoped(host);
  auto base = Fat16();
  for (int i = 0; i < 32; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "/F%02d.TXT", i);
    base.AddFile(name, std::string_view("x"));
  }
  const uint32_t root = base.RootDirSector();

  {
    // A live root whose sectors are full is reachable, so nothing is lost.
    TMemDrive drive(base);
    ASSERT_TRUE(drive.Open(true));
    TRangeAnswer range;
    EXPECT_EQ(RunSearch(drive), std::vector<std::string>{});
  }

  auto vol = base;
  const uint8_t zero = 0;
  vol.PatchBytes(uint64_t{root} * 512, std::span<const uint8_t>(&zero, 1));  // the root now ends at once
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  TRangeAnswer range;
  const std::string name = "sector " + N(root + 1) + " (root)";
  ASSERT_EQ(RunSearch(drive), std::vector<std::string>{name + "/"});
  auto& lost = *FindEntry<TFATDirectory>(*drive.LostDir, name);
  EXPECT_EQ(lost.FirstCluster, 0u);
  EXPECT_EQ(lost.FirstSector, static_cast<int32_t>(root + 1));
  lost.ReadEntries(false, false);
  const auto names = Names(lost);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "F16.TXT");
}

TEST(LostData, ClusterHoldingAnotherRootIsALostRoot) {
  TScriptedHost host;
  TScopedHost scoped(host);
  fatimg::VolumeParams volParams;
  volParams.type = fatimg::FatType::Fat16;
  volParams.clusterCount = 5000;
  volParams.label = "DATA";
  fatimg::Volume vol(volParams);
  for (int i = 0; i < 15; ++i) vol.AddFile("/F" + std::to_string(10 + i) + ".TXT", Bytes("x"));
  // A full root sector (the label and fifteen files) in a cluster nobody uses,
  // as an earlier format of the volume would leave it.
  const auto rootSector = vol.ReadBytes(uint64_t{vol.RootDirSector()} * 512, 512);
  vol.PatchBytes(vol.ClusterOffset(300), rootSector);
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  TRangeAnswer range;
  EXPECT_EQ(RunSearch(drive), std::vector<std::string>{"cluster 300 (root)/"});
  // A second label in the same cluster makes it no root.
  auto twoLabels = vol;
  twoLabels.PatchBytes(vol.ClusterOffset(300) + 15 * 32, std::span<const uint8_t>(rootSector.data(), 32));
  TMemDrive other(twoLabels);
  ASSERT_TRUE(other.Open(true));
  EXPECT_EQ(RunSearch(other), std::vector<std::string>{});
}

TEST(LostData, CancelKeepsWhatWasFound) {
  TScriptedHost host;
  TScopedHost scoped(host);
  auto vol = Fat16();
  const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0};
  for (uint32_t c = 100; c < 150; ++c) vol.PatchBytes(vol.ClusterOffset(c), jpeg);
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  drive.OnRead = [&] { host.Advance(20); };  // time passes with every read
  size_t seenAtCancel = 0;
  host.OnProcessMessages = [&] {
    if (drive.LostDir->Items->size() >= 5 && !StatusDialog().Cancelled) {
      seenAtCancel = drive.LostDir->Items->size();
      EXPECT_EQ(StatusDialog().Line(0).rfind("Scanning cluster ", 0), 0u) << StatusDialog().Line(0);
      EXPECT_EQ(StatusDialog().Line(2), "Lost files found: " + std::to_string(seenAtCancel));
      StatusDialog().CancelBtnClick();
    }
  };
  TRangeAnswer range;
  const auto names = RunSearch(drive);
  ASSERT_GE(seenAtCancel, 5u);
  EXPECT_EQ(names.size(), seenAtCancel);  // nothing more after Cancel, nothing dropped
  EXPECT_LT(names.size(), 50u);
  EXPECT_EQ(names.front(), "cluster 100.JPG");
  EXPECT_TRUE(host.MainWindowEnabled);
  EXPECT_FALSE(StatusDialog().Visible());
}


// A live file of two clusters at the start keeps the FAT "in use", so the
// volume follows FAT 1 as it would after any ordinary use.
fatimg::Volume UsedFat16(uint8_t sectorsPerCluster = 1) {
  auto vol = Fat16(sectorsPerCluster);
  vol.AddFile("/KEEP.BIN", fatimg::PatternBytes(sectorsPerCluster * 512u + 1, 3));
  return vol;
}

TEST(LostData, FolderEmptiedByDeletionIsLostWithItsLongNames) {
  TScriptedHost host;
  TScopedHost scoped(host);
  auto vol = UsedFat16();
  vol.AddFolder("/Trip");
  vol.AddFile("/Trip/Beach at sunset.jpeg", fatimg::PatternBytes(700, 1));
  vol.AddFile("/Trip/notes.txt", std::string_view("n"));
  vol.Delete("/Trip/Beach at sunset.jpeg");
  vol.Delete("/Trip/notes.txt");
  vol.AddFolder("/Empty");  // "." and ".." only: nothing to find
  const uint32_t trip = vol.FirstCluster("/Trip");
  vol.OverwriteEntry("/Trip", "/A.TXT", Bytes("a"));
  vol.OverwriteEntry("/Empty", "/B.TXT", Bytes("b"));
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  ASSERT_EQ(drive.FATCopy, 1);
  TRangeAnswer range;
  ASSERT_EQ(RunSearch(drive), std::vector<std::string>{"cluster " + N(trip) + "/"});
  auto& lost = *FindEntry<TFATDirectory>(*drive.LostDir, "cluster " + N(trip));
  // Listed as any folder is from "Lost": its deleted entries are what it holds.
  lost.ReadEntries(false, false);
  const auto names = Names(lost);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "Beach at sunset.jpeg");
  auto* beach = FindEntry<TFATFile>(lost, "Beach at sunset.jpeg");
  ASSERT_NE(beach, nullptr);
  EXPECT_EQ(beach->Size, 700u);
  EXPECT_EQ(beach->Deleted & kEntryDeleted, kEntryDeleted);
}

TEST(LostData, SecondClusterOfADeletedFolderIsAFragmentWithLongNames) {
  TScriptedHost host;
  TScopedHost scoped(host);
  auto vol = UsedFat16();  // 512-byte clusters: 16 records
  vol.AddFolder("/Album");
  // Four records each (three long-name parts and the short entry): the dots and
  // six files take 26 records, so the folder has two clusters.
  for (int i = 0; i < 6; ++i)
    vol.AddFile("/Album/Holiday picture number " + N(i) + ".jpeg", fatimg::PatternBytes(100, i));
  const auto chain = vol.Chain("/Album");
  ASSERT_EQ(chain.size(), 2u);
  vol.Delete("/Album");  // its files first, then the folder; the chains freed
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  ASSERT_EQ(drive.FATCopy, 1);
  TRangeAnswer range;
  // The deleted folder's entry reaches its first cluster only (its chain is gone).
  ASSERT_EQ(RunSearch(drive), std::vector<std::string>{"cluster " + N(chain[1]) + "/"});
  auto& fragment = *FindEntry<TFATDirectory>(*drive.LostDir, "cluster " + N(chain[1]));
  fragment.ReadEntries(false, false);
  const auto names = Names(fragment);
  // Records 16..25: the end of the fourth file's run, then files 4 and 5 whole.
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[1], "Holiday picture number 4.jpeg");
  EXPECT_EQ(names[2], "Holiday picture number 5.jpeg");
  EXPECT_EQ(FindEntry<TFATFile>(fragment, "Holiday picture number 5.jpeg")->Size, 100u);
}

TEST(LostData, RandomClustersGiveNoFolderAndNoTypedFile) {
  TScriptedHost host;
  TScopedHost scoped(host);
  fatimg::VolumeParams volParams;
  volParams.type = fatimg::FatType::Fat16;
  volParams.clusterCount = 30000;
  volParams.sectorsPerCluster = 1;
  fatimg::Volume vol(volParams);
  // Random bytes in every free cluster: about one cluster in 5,000 starts with
  // one of the two-byte signatures, and a 512-byte block holds an MP3 frame
  // header now and then, so a search that trusts them finds many.
  std::mt19937 random(20240517);
  std::vector<uint8_t> bytes(static_cast<size_t>(volParams.clusterCount - 1) * 512);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const uint32_t r = random();
    std::memcpy(bytes.data() + i, &r, 4);
  }
  vol.PatchBytes(vol.ClusterOffset(3), bytes);
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  TRangeAnswer range;
  EXPECT_EQ(RunSearch(drive), std::vector<std::string>{});
}

// A small JPEG: start, an application segment, a start of scan, entropy-coded
// data without markers, the end.
std::vector<uint8_t> SmallJpeg(size_t dataBytes) {
  std::vector<uint8_t> b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
  b.resize(b.size() + 9, 1);
  const uint8_t sos[] = {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0, 0, 0x3F, 0};
  b.insert(b.end(), std::begin(sos), std::end(sos) - 0);
  for (size_t i = 0; i < dataBytes; ++i) b.push_back(static_cast<uint8_t>(i % 251));
  b.push_back(0xFF);
  b.push_back(0xD9);
  return b;
}

TEST(LostData, CarvedJpegHasItsTrueSizeAndSavesIdentical) {
  TScriptedHost host;
  TScopedHost scoped(host);
  auto vol = UsedFat16(4);  // 2048-byte clusters
  auto jpeg = SmallJpeg(9000);
  // A bitmap header at the start of a cluster inside the picture: not a file.
  const uint8_t bmp[] = {'B', 'M', 0x36, 0x10, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0};
  std::memcpy(jpeg.data() + 2 * 2048, bmp, sizeof bmp);
  vol.AddFile("/PIC.JPG", jpeg);
  const uint32_t first = vol.FirstCluster("/PIC.JPG");
  vol.Delete("/PIC.JPG");
  // The picture's entry is gone altogether.
  auto raw = vol.Bytes();
  const uint64_t entry = vol.EntryOffset("/PIC.JPG");
  std::fill(raw.begin() + static_cast<long>(entry), raw.begin() + static_cast<long>(entry) + 32, 0x00);
  // Behind the picture: leftovers of something else.
  const uint64_t tail = vol.ClusterOffset(first) + jpeg.size();
  std::fill(raw.begin() + static_cast<long>(tail), raw.begin() + static_cast<long>(tail) + 3000, 0x5A);

  TMemDrive drive(vol);
  drive.Bytes = raw;
  ASSERT_TRUE(drive.Open(true));
  TRangeAnswer range;
  const std::string name = "cluster " + N(first) + ".JPG";
  ASSERT_EQ(RunSearch(drive), std::vector<std::string>{name});
  auto* file = FindEntry<TFATFile>(*drive.LostDir, name);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size, jpeg.size());

  // Saved with the FAT choice the desktop program preselects for it ("FAT 1"):
  // the free clusters from its first one, never the first one repeated.
  TTempDir out;
  TDestinationAnswer destination(out.Path);
  EXPECT_EQ(SaveItems(drive, {file}, false).FilesWritten, 1u);
  EXPECT_EQ(destination.SeenIndex, 1);
  EXPECT_EQ(ReadFile(fs::path(out.Path) / name), jpeg);
}

}  // namespace
