// The lost-drive search over disk images: lost boot sectors, volumes rebuilt
// without boot sector, Cancel, read errors and corrupt input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fatfs/diskfs.h"
#include "fixtures/fatimg.h"
#include "foundation/rangemodel.h"
#include "foundation/report.h"
#include "foundation/scriptedhost.h"
#include "foundation/secdlg.h"
#include "foundation/statusmodel.h"
#include "platform/faults.h"
#include "platform/sources.h"
#include "recovery/analyser.h"
#include "recovery/engine.h"
#include "storage/device.h"
#include "storage/diskaccess.h"
#include "storage/drivelist.h"
#include "storage/lostdrives.h"
#include "lostdrives_fixture.h"

namespace pelmore {
namespace {

// A FAT32 volume with no label and no folders: only its boot sectors can be found.
fatimg::Volume PlainFat32(uint32_t start) {
  fatimg::VolumeParams volParams;
  volParams.clusterCount = 66000;
  volParams.type = fatimg::FatType::Fat32;
  // The hidden-sector count equals the placement start, so the boot sector records where the
  // volume really lies.
  volParams.hiddenSectors = start;
  return fatimg::Volume(volParams);
}

TEST_F(LostDrivesSearch, ListsBootSectorsThatNoPartitionListsOnThisDevice) {
  // Disk A lists its volume at 2048; disk B holds the same layout, its table entry deleted.
  const std::string a = Dir + "/a.img", b = Dir + "/b.img";
  for (const std::string& path : {a, b}) {
    fatimg::Disk disk(80000);
    // Only disk A gets a partition entry, type 0x0C at sector 2048 with 67500 sectors; B's volume
    // is on disk but in no table.
    if (path == a) disk.SetMbrEntry(0, 0x0C, 2048, 67500);
    disk.Place(2048, PlainFat32(2048));
    disk.WriteTo(path);
  }
  TDevice& devA = AddDevice(a);
  TDevice& devB = AddDevice(b);
  Drives.AddDeviceDrives(&devA);
  Drives.AddDeviceDrives(&devB);
  // Only A's partition becomes a drive, since B has no table entry.
  ASSERT_EQ(Drives.Count(), 1);

  // On A the volume is listed: neither its boot sector nor the backup six sectors on
  // is new.
  EXPECT_TRUE(devA.FindLostDrives(0, 4000, Drives));
  EXPECT_TRUE(Named(" (lost)").empty());

  // The listed start on A does not count for B; B's backup belongs to the volume its
  // primary gives.
  EXPECT_TRUE(devB.FindLostDrives(0, 4000, Drives));
  auto lost = Named(" (lost)");
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0]->Device, &devB);
  EXPECT_EQ(lost[0]->VolumeStart, 2048);
  EXPECT_EQ(lost[0]->BootSector, 2048);
  // The low two flag bits mark a volume found by a boot sector that no partition lists.
  EXPECT_EQ(lost[0]->Flags & 3, kVolumeLost);
  EXPECT_EQ(static_cast<TFATdrive*>(lost[0])->FATType, kFAT32);
  // The volume size comes from the boot sector's own total-sector count.
  EXPECT_EQ(lost[0]->VolumeSectors, static_cast<TFATdrive*>(lost[0])->TotalSectors);

  // A second search finds nothing new where the volume is already listed.
  EXPECT_TRUE(devB.FindLostDrives(2040, 2060, Drives));
  EXPECT_EQ(Named(" (lost)").size(), 1u);
  // The device cache is off again once each search ends.
  EXPECT_FALSE(devA.CacheActive);
  EXPECT_FALSE(devB.CacheActive);
  EXPECT_FALSE(StatusDialog().Visible());
  EXPECT_EQ(StatusDialog().Caption(), "Find logical drives - Please wait...");
  // The status total is the size of the last range searched: 2060 - 2040 + 1 = 21 sectors.
  EXPECT_EQ(StatusDialog().Total, 21u);
}

TEST_F(LostDrivesSearch, CancelKeepsTheVolumesFoundSoFar) {
  const std::string path = Dir + "/disk.img";
  fatimg::Disk disk(220000);
  disk.Place(2048, PlainFat32(2048));
  disk.Place(150000, PlainFat32(150000));
  disk.WriteTo(path);
  TDevice& dev = AddDevice(path);
  // The search calls back into the host while it runs; this callback presses Cancel once one drive
  // is listed, so the volume at 150000 is never reached.
  HostScript.OnProcessMessages = [&] {
    if (Drives.Count() > 0) StatusDialog().CancelBtnClick();
  };
  TOperationReport report;
  // A cancelled search returns false and sets Cancelled in the report, yet keeps what it has
  // listed.
  EXPECT_FALSE(dev.FindLostDrives(0, 219999, Drives, &report));
  EXPECT_TRUE(report.Cancelled);
  auto lost = Named(" (lost)");
  ASSERT_EQ(lost.size(), 1u);  // the backup boot sector is no further volume
  EXPECT_EQ(lost[0]->VolumeStart, 2048);
  EXPECT_FALSE(dev.CacheActive);
  EXPECT_FALSE(StatusDialog().Visible());
  // The status lines give the current physical sector against the last sector of the range, and
  // the count of lost drives.
  EXPECT_NE(StatusDialog().Line(0).find("Physical sector "), std::string::npos);
  EXPECT_NE(StatusDialog().Line(0).find(" of 219999"), std::string::npos);
  EXPECT_EQ(StatusDialog().Line(2), "Lost drives found: 1");
}

TEST_F(LostDrivesSearch, ReadErrorEndsTheSearchAfterThePrompt) {
  const std::string path = Dir + "/disk.img";
  fatimg::Disk disk(220000);
  disk.Place(2048, PlainFat32(2048));
  disk.Place(150000, PlainFat32(150000));
  disk.WriteTo(path);
  TDevice& dev = AddDevice(path);
  // Sector 100000, between the two volumes, fails to read, and the error prompt is answered with
  // Abort.
  platform::InjectReadFault(path, 100000);
  HostScript.Answer(TModalResult::Abort);
  TOperationReport report;
  dev.FindLostDrives(0, 219999, Drives, &report);
  // The read error was shown in a message box before the search ended.
  EXPECT_FALSE(HostScript.Boxes.empty());
  auto lost = Named(" (lost)");
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0]->VolumeStart, 2048);
  // The report names the sector where the search ended, and what it found.
  EXPECT_EQ(report.Count(TFailureKind::Read), 1u);
  ASSERT_FALSE(report.Failures.empty());
  EXPECT_EQ(report.Failures[0].Sector, 100000u);
  // The failure is counted once, as a Read failure at its sector; the one volume found is still
  // counted, and an abort after a read error is not reported as a cancel.
  EXPECT_EQ(report.Entries, 1u);
  EXPECT_FALSE(report.Cancelled);
  EXPECT_FALSE(dev.CacheActive);
}

// The search button's path: the range dialog proposes the whole device, and only an
// OK searches, over the range the user typed.
class TRangeAnswer : public TRangeDialogPort {
 public:
  // Records the caption and proposed range each time the dialog opens, overwrites the end field
  // with End as if typed when End is set, and returns Answer, which starts as Cancel.
  TModalResult RunModal(TRangeDialog& dialog) override {
    Seen.push_back(dialog.GroupBox2Caption() + " " + dialog.EditStart() + "-" + dialog.EditEnd());
    if (!End.empty()) dialog.SetEditEnd(End);
    return Answer;
  }
  TModalResult Answer = TModalResult::Cancel;
  std::string End;
  std::vector<std::string> Seen;
};

TEST_F(LostDrivesSearch, RangeDialogProposesTheRangeAndOnlyOKSearches) {
  const std::string path = Dir + "/disk.img";
  fatimg::Disk disk(220000);
  disk.Place(2048, PlainFat32(2048));
  disk.Place(150000, PlainFat32(150000));
  disk.WriteTo(path);
  TDevice& dev = AddDevice(path);
  TRangeAnswer port;
  SetRangeDialogPort(&port);
  // The first answer is Cancel: no search runs and nothing is listed.
  EXPECT_FALSE(AskRangeAndFindLostDrives(dev, Drives));
  EXPECT_EQ(Drives.Count(), 0);
  port.Answer = TModalResult::OK;
  port.End = "100000";
  // With OK and an end of 100000 the search covers sectors 0 to 100000.
  EXPECT_TRUE(AskRangeAndFindLostDrives(dev, Drives));
  EXPECT_EQ(Named(" (lost)").size(), 1u);  // 0..100000 holds only the first volume
  port.End.clear();
  // With End cleared the proposed range is kept; the volume at 2048 is already listed, so this
  // search adds only the one at 150000.
  EXPECT_TRUE(AskRangeAndFindLostDrives(dev, Drives));
  auto lost = Named(" (lost)");
  ASSERT_EQ(lost.size(), 2u);
  EXPECT_EQ(lost[1]->VolumeStart, 150000);
  SetRangeDialogPort(nullptr);
  ASSERT_EQ(port.Seen.size(), 3u);
  // The proposed end is the last sector of the 220000-sector image, and it is proposed again on a
  // later opening whatever was typed before.
  EXPECT_EQ(port.Seen[0], "End sector (max. 219999) 0-219999");
  EXPECT_EQ(port.Seen[2], "End sector (max. 219999) 0-219999");
  EXPECT_EQ(SectorDialog().SectorBytes, 512);
}

// --- volumes rebuilt without boot sector ---

struct Original {
  // The file's path inside the volume and the bytes it was written with, compared with what the
  // rebuilt volume reads back.
  std::string path;
  std::vector<uint8_t> bytes;
};

// A volume whose first root sector is filled: the label, folders and files.
fatimg::Volume DamagedVolume(fatimg::FatType type, uint32_t clusters, uint8_t spc, uint32_t start,
                             std::vector<Original>& files, bool fillRoot = true) {
  fatimg::VolumeParams volParams;
  volParams.clusterCount = clusters;
  volParams.type = type;
  volParams.sectorsPerCluster = spc;
  volParams.label = "RESCUE ME";
  volParams.hiddenSectors = start;
  fatimg::Volume v(volParams);
  v.AddFolder("/DOCS");
  v.AddFolder("/PHOTOS");
  // One file in one piece long enough for a run of links in the first FAT sector.
  files.push_back({"/DOCS/REPORT.BIN", fatimg::PatternBytes(40 * 512 * spc + 123, start)});
  v.AddFile(files.back().path, files.back().bytes);
  files.push_back({"/PHOTOS/Holiday in Rome.jpg", fatimg::PatternBytes(3000, start + 1)});
  v.AddFile(files.back().path, files.back().bytes);
  v.AddFolder("/PHOTOS/2024");
  // With fillRoot, thirteen root files join the label and the two folders, and the rebuild test
  // expects fifteen names in the root; with one file the root sector stays partly empty.
  const int rootFiles = fillRoot ? 13 : 1;
  for (int i = 0; i < rootFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/FILE%02d.TXT", i);
    files.push_back({name, fatimg::PatternBytes(100 + i, start + 2 + i)});
    v.AddFile(name, files.back().bytes);
  }
  // With the boot sector wiped, only FAT and directory sectors are left to go by, and the rebuild
  // test finds no lost boot sector on these volumes.
  v.WipeBootSector(true);
  return v;
}

// Reads the directory's entries and lists them, folders with a trailing slash so they can be told
// from files.
std::vector<std::string> ListNames(TFATDirectory& dir) {
  dir.ReadEntries(false, false);
  std::vector<std::string> names;
  for (const auto& e : *dir.Items) {
    if (auto* d = dynamic_cast<TCustomDirectory*>(e.get())) names.push_back(d->Name + "/");
    if (auto* f = dynamic_cast<TCustomFile*>(e.get())) names.push_back(f->Name);
  }
  return names;
}

template <typename T>
T* Child(TFATDirectory& dir, const std::string& name) {
  // Entries are read only when they have not been read yet; the first child of type T with the
  // name is returned, or nullptr.
  if (dir.Items == nullptr) dir.ReadEntries(false, false);
  for (const auto& e : *dir.Items) {
    auto* x = dynamic_cast<T*>(e.get());
    if (x != nullptr && x->Name == name) return x;
  }
  return nullptr;
}

std::vector<uint8_t> ReadFile(TFATdrive& drive, TFATFile& file) {
  std::vector<uint8_t> out(file.Size);
  ContentCursor cursor;
  uint32_t delivered = 0;
  // The content is followed from the file's first cluster through the FAT copy the drive has
  // chosen.
  if (!drive.OpenContent(file.FirstCluster, file.Size, cursor) ||
      !drive.ReadContent(cursor, file.Size, out.data(), drive.FATCopy, delivered))
    out.clear();
  // A failure clears the buffer before it is sized to the delivered count, so a failed or short
  // read gives zeros or fewer bytes, not the file's content.
  out.resize(delivered);
  return out;
}

TEST_F(LostDrivesSearch, RebuildsVolumesWithoutBootSector) {
  const std::string path = Dir + "/disk.img";
  std::vector<Original> files32, files16, files12;
  fatimg::Disk disk(400000);
  const fatimg::Volume& v32 =
      disk.Place(2048, DamagedVolume(fatimg::FatType::Fat32, 70000, 2, 2048, files32));
  const fatimg::Volume& v16 =
      disk.Place(300000, DamagedVolume(fatimg::FatType::Fat16, 20000, 4, 300000, files16));
  // Each FAT start comes from the volume's own layout; the rebuild must place the volume start one
  // sector before it.
  const uint32_t fat32Start = 2048 + v32.FatStartSector(0);
  const uint32_t fat16Start = 300000 + v16.FatStartSector(0);
  const fatimg::Volume& v12 =
      disk.Place(385000, DamagedVolume(fatimg::FatType::Fat12, 3000, 1, 385000, files12));
  const uint32_t fat12Start = 385000 + v12.FatStartSector(0);
  disk.WriteTo(path);
  TDevice& dev = AddDevice(path);

  EXPECT_TRUE(dev.FindLostDrives(0, 399999, Drives));
  EXPECT_TRUE(Named(" (lost)").empty());  // both boot sectors are gone
  auto rebuilt = Named("DRIVE (without BootSec)");
  ASSERT_EQ(rebuilt.size(), 3u);

  struct Expect { TVolumeBase* volume; uint32_t fatStart; uint8_t type; std::vector<Original>* files; };
  for (const Expect& e : {Expect{rebuilt[0], fat32Start, kFAT32, &files32},
                          Expect{rebuilt[1], fat16Start, kFAT16, &files16},
                          Expect{rebuilt[2], fat12Start, kFAT12, &files12}}) {
    SCOPED_TRACE(int(e.type));
    auto& drive = *dynamic_cast<TFATdrive*>(e.volume);
    EXPECT_EQ(drive.Name, "DRIVE (without BootSec)");
    // Both low flag bits are set on a volume rebuilt without boot sector.
    EXPECT_EQ(drive.Flags & 3, 3);
    // The rebuilt volume begins one sector before its first FAT, and its boot record is taken to
    // sit there.
    EXPECT_EQ(drive.VolumeStart, static_cast<int32_t>(e.fatStart - 1));
    EXPECT_EQ(drive.BootSector, drive.VolumeStart);
    EXPECT_EQ(drive.FATType, e.type);
    EXPECT_EQ(drive.VolumeSectors, drive.TotalSectors);
    // Offset 0x10 of the boot record is the FAT count; both copies were found.
    EXPECT_EQ(drive.BootRecord[0x10], 2);
    ASSERT_NE(drive.RootDir, nullptr);
    ASSERT_NE(drive.LostDir, nullptr);
    auto& root = *dynamic_cast<TFATDirectory*>(drive.RootDir);
    const auto names = ListNames(root);
    // Fifteen names: the two folders and the thirteen files; the volume label is not listed.
    EXPECT_EQ(names.size(), 15u);
    EXPECT_NE(std::find(names.begin(), names.end(), "DOCS/"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "FILE12.TXT"), names.end());
    auto* photos = Child<TFATDirectory>(root, "PHOTOS");
    ASSERT_NE(photos, nullptr);
    const auto inPhotos = ListNames(*photos);
    EXPECT_NE(std::find(inPhotos.begin(), inPhotos.end(), "2024/"), inPhotos.end());
    for (const Original& o : *e.files) {
      SCOPED_TRACE(o.path);
      const auto slash = o.path.rfind('/');
      TFATDirectory* dir = &root;
      // Paths are at most one folder deep: a slash only at the front means the root, otherwise the
      // part between the two slashes names the folder.
      if (slash != 0) dir = Child<TFATDirectory>(root, o.path.substr(1, slash - 1));
      ASSERT_NE(dir, nullptr);
      auto* f = Child<TFATFile>(*dir, o.path.substr(slash + 1));
      ASSERT_NE(f, nullptr);
      // Every file reads back unchanged, including the long one whose chain spans a run of FAT
      // entries.
      EXPECT_EQ(ReadFile(drive, *f), o.bytes);
    }
  }
}

TEST_F(LostDrivesSearch, NoRebuildWhenTheRootSectorIsNotFilled) {
  const std::string path = Dir + "/disk.img";
  std::vector<Original> files;
  fatimg::Disk disk(160000);
  disk.Place(2048, DamagedVolume(fatimg::FatType::Fat32, 70000, 2, 2048, files, false));
  disk.WriteTo(path);
  TDevice& dev = AddDevice(path);
  // The search succeeds but lists nothing: a root sector with free slots does not start a rebuild.
  EXPECT_TRUE(dev.FindLostDrives(0, 159999, Drives));
  EXPECT_EQ(Drives.Count(), 0);
}

// Random sectors, FAT-like sectors whose links all name one cluster, and stray
// directory sectors: nothing is rebuilt and nothing breaks.
TEST_F(LostDrivesSearch, CorruptInputRebuildsNothing) {
  std::mt19937 rng(7);
  std::vector<uint8_t> bytes(30000 * 512);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  for (uint32_t s = 1000; s < 1400; ++s) {  // a FAT whose entries all link to cluster 77
    uint8_t* p = &bytes[s * 512];
    for (int j = 0; j < 128; ++j) { p[4 * j] = 77; p[4 * j + 1] = p[4 * j + 2] = p[4 * j + 3] = 0; }
    // Sectors 1000 and 1200 open with a FAT32 start mark, so two apparent FAT starts lie 200
    // sectors apart.
    if (s == 1000 || s == 1200) { p[0] = 0xF8; p[1] = p[2] = 0xFF; p[3] = 0x0F; }
  }
  const std::string path = Dir + "/noise.img";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  TDevice& dev = AddDevice(path, false);
  EXPECT_TRUE(dev.FindLostDrives(0, 29999, Drives));
  // Links that all repeat one value are what the FAT-sector test turns away, so these sectors give
  // no FAT and no volume.
  EXPECT_EQ(Drives.Count(), 0);
}

}  // namespace
}  // namespace pelmore
