#include "recovery/lostdata.h"

#include <gtest/gtest.h>

#include "foundation/statusmodel.h"
#include "recovery_fixture.h"

using namespace pelmore;
using namespace recovery_test;

namespace {

fatimg::Volume Fat16(uint8_t sectorsPerCluster = 1) {
  fatimg::VolumeSpec volSpec;
  volSpec.type = fatimg::FatType::Fat16;
  volSpec.clusterCount = 5000;
  volSpec.sectorsPerCluster = sectorsPerCluster;
  return fatimg::Volume(volSpec);
}

// Runs the search with whatever range port the test installed.
std::vector<std::string> RunSearch(TMemDrive& drive) {
  FindLostData(drive, nullptr);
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
  ASSERT_EQ(RunSearch(drive), std::vector<std::string>{"cluster " + N(child) + "/"});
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
  fatimg::VolumeSpec volSpec;
  volSpec.type = fatimg::FatType::Fat16;
  volSpec.clusterCount = 5000;
  volSpec.label = "DATA";
  fatimg::Volume vol(volSpec);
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

}  // namespace
