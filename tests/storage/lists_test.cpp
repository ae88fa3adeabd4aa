// Device enumeration and naming, the partition walk, lost drives and the scan
// of both lists.
#include <memory>

#include "fixtures/fatimg.h"
#include "foundation/helpers.h"
#include "storage/devicelist.h"
#include "storage/drivelist.h"
#include "storage_fixture.h"

namespace storagetest {
namespace {

using namespace pelmore;

TDevice* AddDevice(TDeviceList& list, uint8_t kind, uint8_t mediaType, uint32_t sectors, uint8_t drive = 0) {
  auto d = std::make_unique<TDevice>();
  d->Kind = kind;
  d->MediaType = mediaType;
  d->TotalSectors = sectors;
  d->BytesPerSector = 512;
  d->DriveNumber = drive;
  return list.Add(std::move(d));
}

TEST(DeviceName, KindsNumbersAndSizes) {
  TDeviceList list;
  AddDevice(list, 0, 1, 2880);
  AddDevice(list, 0, 3, 78165360);
  AddDevice(list, 0, 2, 2048000);
  AddDevice(list, 0, 0, 2047999);
  AddDevice(list, 1, 3, 2048, 3);
  AddDevice(list, 0, 5, 0);
  AddDevice(list, 7, 3, 2048);
  // Kind 0 names by media type (1 floppy, 3 fixed, 2 removable, 0 unknown, 5 CD-ROM), kind 1 by
  // drive letter, kind 7 gets an empty name. Sizes switch to GB at 1000 MB: 2048000 sectors are
  // exactly 1000 MB and shown as 0.98 GB, while 2047999 round up to "1000.00 MB" in MB.
  const char* expected[] = {
      "floppy disk #1   (1.41 MB)",  "fixed disk #2   (37.27 GB)", "removable disk #3   (0.98 GB)",
      "unknown disk #4   (1000.00 MB)", "Windows drive C:   (1.00 MB)", "CD-ROM #6   (0.00 MB)", ""};
  for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list.GetDeviceName(i, true), expected[i]) << i;
  // Without sizes the name stops before the padding and the bracketed size.
  EXPECT_EQ(list.GetDeviceName(1, false), "fixed disk #2");
  EXPECT_EQ(list.GetDeviceName(99, true), "");
  // The decimal separator follows the number format, so "1.41" becomes "1,41".
  SetNumberFormat({",", "."});
  EXPECT_EQ(list.GetDeviceName(0, true), "floppy disk #1   (1,41 MB)");
  ResetNumberFormat();
  TDevice* gone = list.Items(2);
  EXPECT_EQ(list.IndexOf(gone), 2);
  list.Clear();
  // After Clear the old pointer is only compared, never dereferenced, and is no longer found.
  EXPECT_EQ(list.IndexOf(gone), -1);
}

class ListsTest : public StorageTest {
 protected:
  // A FAT volume image of `sectors` sectors with a label.
  std::string FatImage(const std::string& name, uint32_t sectors, const std::string& label) {
    fatimg::VolumeParams volParams;
    volParams.totalSectors = sectors;
    volParams.label = label;
    fatimg::Volume vol(volParams);
    const std::string path = Dir + "/" + name;
    vol.WriteTo(path);
    return path;
  }
  static fatimg::Volume SmallVolume(const std::string& label, uint32_t hidden) {
    fatimg::VolumeParams volParams;
    volParams.totalSectors = 2048;
    volParams.label = label;
    // hidden should equal the volume's start on the disk, as the disk layouts below use it.
    volParams.hiddenSectors = hidden;
    return fatimg::Volume(volParams);
  }
  // A physical device over an image, as Detect would make it.
  std::unique_ptr<TDevice> DiskDevice(uint8_t drive, uint32_t sectors) {
    auto d = std::make_unique<TDevice>();
    d->Kind = kDeviceKindPhysical;
    d->DriveNumber = drive;
    d->TotalSectors = sectors;
    d->BytesPerSector = 512;
    d->MediaType = 3;
    // PartitionFlags 1 makes AddDeviceDrives read a partition table; with 0 the device is taken as
    // one volume at sector 0.
    d->PartitionFlags = 1;
    d->Name = "fixed disk #1";
    return d;
  }
  static std::vector<int32_t> Starts(const TDriveList& drives) {
    std::vector<int32_t> s;
    for (int i = 0; i < drives.Count(); ++i) s.push_back(drives.Items(i)->VolumeStart);
    return s;
  }
};

TEST_F(ListsTest, DetectNumbersAndNamesImagesAndDrives) {
  Add(FatImage("a.img", 2880, "FLOPPY"), {.FloppyDrive = true});
  fatimg::Disk disk(40000);
  disk.SetMbrEntry(0, 0x06, 2048, 20000);
  disk.Place(2048, SmallVolume("PART", 2048));
  disk.WriteTo(Dir + "/disk.img");
  Add(Dir + "/disk.img");
  Add(FatImage("stick.img", 8192, "STICK"));

  TDeviceList devices;
  devices.Detect(&StatusDialog());
  ASSERT_EQ(devices.Count(), 5);
  // Physical devices come first, numbered #1 to #3, then the logical ones; 40000 sectors give
  // 19.53 MB and 8192 sectors exactly 4.00 MB.
  const char* names[] = {"floppy disk #1   (1.41 MB)", "fixed disk #2   (19.53 MB)", "floppy disk #3   (4.00 MB)",
                         "Windows drive A:   (1.41 MB)", "Windows drive C:   (4.00 MB)"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(devices.Items(i)->Name, names[i]);
  const TDevice& disk128 = *devices.Items(1);
  EXPECT_EQ(disk128.DriveNumber, 128);
  EXPECT_EQ(disk128.PartitionFlags, 1);
  EXPECT_EQ(disk128.MediaFlags, 0);
  EXPECT_EQ(devices.Items(2)->PartitionFlags, 0);  // FAT at sector 0: one volume
  EXPECT_EQ(devices.Items(2)->DriveNumber, 129);
  EXPECT_EQ(devices.Items(3)->Kind, kDeviceKindLogical);
  EXPECT_EQ(devices.Items(3)->MediaType, 2);
  EXPECT_EQ(devices.Items(4)->DriveNumber, 3);
  EXPECT_GT(devices.Items(4)->ReadAhead, 0u);  // calibrated
  // After Detect the status dialog still shows the last logical drive it checked.
  EXPECT_EQ(StatusDialog().Caption(), "Scanning drives");
  EXPECT_EQ(StatusDialog().Line(0), "Checking Windows drive C:\\");
  EXPECT_EQ(StatusDialog().Line(1), "Please wait...");
}

TEST_F(ListsTest, PartitionChainWithRelativeStarts) {
  // MBR: FAT32 at 63, extended at 1000000. First EBR: FAT16 at +63, link at
  // +500000 of the extended start. Second EBR: FAT12 at +63 of itself.
  fatimg::Disk disk(2000000);
  disk.WriteTable(0, {{0x0B, 63, 1000}, {0x0F, 1000000, 900000}});
  disk.WriteTable(1000000, {{0x06, 63, 2000}, {0x05, 500000, 10000}});
  // The second EBR sits at the extended start plus the link, 1000000 + 500000; its volume is at
  // 1500000 + 63, relative to that table.
  disk.WriteTable(1500000, {{0x01, 63, 3000}});
  disk.Place(1000063, SmallVolume("SECOND", 1000063));
  disk.WriteTo(Dir + "/chain.img");
  Add(Dir + "/chain.img");
  auto device = DiskDevice(128, 2000000);
  TDriveList drives;
  drives.AddDeviceDrives(device.get());
  EXPECT_EQ(Starts(drives), (std::vector<int32_t>{63, 1000063, 1500063}));
  ASSERT_EQ(drives.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(drives.Items(i)->BootSector, drives.Items(i)->VolumeStart);
    EXPECT_EQ(drives.Items(i)->Flags, 0);
    EXPECT_EQ(drives.Items(i)->Device, device.get());
  }
  EXPECT_EQ(drives.Items(0)->VolumeSectors, 1000u);
  EXPECT_EQ(drives.Items(2)->VolumeSectors, 3000u);
  // Only the volume at 1000063 carries a file system; the others have no readable boot sector.
  EXPECT_EQ(drives.Items(1)->Name, "SECOND");
  EXPECT_EQ(drives.Items(1)->FileSystemName(), "FAT12");
}

TEST_F(ListsTest, TableEntriesByType) {
  struct Case {
    const char* what;
    std::vector<fatimg::PartitionEntry> mbr;
    std::vector<fatimg::PartitionEntry> ebr;  // at sector 5000 when given
    std::vector<int32_t> starts;
  } cases[] = {
      {"0x07 is skipped, the extended entry after it is followed",
       {{0x07, 100, 1000}, {0x05, 5000, 3000}}, {{0x0C, 63, 100}}, {5063}},
      {"four FAT entries in entry order",
       {{0x0E, 4000, 10}, {0x01, 100, 10}, {0x04, 300, 10}, {0x0B, 200, 10}}, {}, {4000, 100, 300, 200}},
      {"volumes of a table come before its extended tables",
       {{0x0F, 5000, 3000}, {0x06, 100, 10}}, {{0x06, 10, 10}}, {100, 5010}},
      {"an entry past the device is listed and fails to open",
       {{0x06, 900000, 10}}, {}, {900000}},
  };
  for (const auto& c : cases) {
    // The image files and the physical handle are reset each time, so the rewritten types.img is
    // opened afresh rather than through an earlier case's handle.
    platform::ClearImageFiles();
    fatimg::Disk disk(10000);
    disk.WriteTable(0, c.mbr);
    if (!c.ebr.empty()) disk.WriteTable(5000, c.ebr);
    const std::string path = Dir + "/types.img";
    disk.WriteTo(path);
    Add(path);
    auto device = DiskDevice(128, 10000);
    ClosePhysicalHandle();
    TDriveList drives;
    drives.AddDeviceDrives(device.get());
    EXPECT_EQ(Starts(drives), c.starts) << c.what;
  }
  // This reuses the last case's image, whose only entry at 900000 lies past the 10000-sector
  // device.
  TDriveList probe;  // the last case: the boot sector could not be read
  auto device = DiskDevice(128, 10000);
  probe.AddDeviceDrives(device.get());
  ASSERT_EQ(probe.Count(), 1);
  EXPECT_FALSE(probe.Items(0)->IsOpened());
  EXPECT_TRUE(HostScript.Boxes.empty());  // table and boot-sector reads do not ask
}

TEST_F(ListsTest, ExtendedChainThatLoopsEndsAtATableAlreadyRead) {
  fatimg::Disk disk(20000);
  disk.WriteTable(0, {{0x05, 1000, 10000}});
  disk.WriteTable(1000, {{0x06, 63, 10}, {0x05, 2000, 100}});  // next table at 3000
  disk.WriteTable(3000, {{0x06, 63, 10}, {0x05, 0, 100}});     // back to 1000
  disk.WriteTo(Dir + "/loop.img");
  Add(Dir + "/loop.img");
  auto device = DiskDevice(128, 20000);
  TDriveList drives;
  drives.AddDeviceDrives(device.get());
  // 1000 links to 1000 + 2000 = 3000, whose link of 0 points back to 1000, already read, so the
  // walk stops after two volumes.
  EXPECT_EQ(Starts(drives), (std::vector<int32_t>{1063, 3063}));
  // A table that links to itself.
  drives.Clear();
  fatimg::Disk self(20000);
  // The extended entry at 0 points at the MBR itself, so only the type 0x01 volume at 500 is
  // listed.
  self.WriteTable(0, {{0x0F, 0, 10000}, {0x01, 500, 10}});
  self.WriteTo(Dir + "/self.img");
  platform::ClearImageFiles();
  ClosePhysicalHandle();
  Add(Dir + "/self.img");
  drives.AddDeviceDrives(device.get());
  EXPECT_EQ(Starts(drives), (std::vector<int32_t>{500}));
}

TEST_F(ListsTest, DeviceWithoutTableIsOneVolumeAndLostDrivesAreMarked) {
  Add(FatImage("floppy.img", 2880, "DISK1"));
  auto device = DiskDevice(128, 2880);
  device->PartitionFlags = 0;
  device->MediaFlags = 1;
  TDriveList drives;
  drives.AddDeviceDrives(device.get());
  ASSERT_EQ(drives.Count(), 1);
  EXPECT_EQ(drives.Items(0)->VolumeStart, 0);
  EXPECT_EQ(drives.Items(0)->VolumeSectors, 2880u);
  EXPECT_EQ(drives.Items(0)->Name, "DISK1");
  EXPECT_TRUE(drives.Items(0)->IsOpened());

  TVolumeBase* lost = drives.AddLostDrive(device.get(), 0);
  // A lost drive at sector 0 takes the label it reads there plus " (lost)" and keeps VolumeSectors
  // at 0.
  EXPECT_EQ(lost->Name, "DISK1 (lost)");
  EXPECT_EQ(lost->Flags, kVolumeLost);
  EXPECT_EQ(lost->VolumeSectors, 0u);
  EXPECT_EQ(lost->BootSector, 0);
  // Sector 100000 lies beyond the 2880-sector device, so no label is read and the name is only the
  // suffix; the drive is still added, making three.
  TVolumeBase* nothing = drives.AddLostDrive(device.get(), 100000);  // unreadable
  EXPECT_EQ(nothing->Name, " (lost)");
  EXPECT_FALSE(nothing->IsOpened());
  EXPECT_EQ(drives.Count(), 3);
}

TEST_F(ListsTest, FactoryDecidesTheVolumesAndHowTheyAreOpened) {
  struct TProbe : TVolumeBase {
    std::vector<bool>* Quiet;
    bool Open(bool quiet) override {
      Quiet->push_back(quiet);
      return TVolumeBase::Open(quiet);
    }
  };
  std::vector<bool> quiet;
  SetVolumeFactory([&] {
    auto v = std::make_unique<TProbe>();
    v->Quiet = &quiet;
    return v;
  });
  fatimg::Disk disk(10000);
  disk.WriteTable(0, {{0x06, 100, 10}});
  disk.WriteTo(Dir + "/f.img");
  Add(Dir + "/f.img");
  auto device = DiskDevice(128, 10000);
  TDriveList drives;
  drives.AddDeviceDrives(device.get());
  drives.AddLostDrive(device.get(), 200);
  SetVolumeFactory({});
  // Drives from the table are opened loudly (false) and the lost drive quietly (true); resetting
  // the factory with {} restores the default volume type.
  EXPECT_EQ(quiet, (std::vector<bool>{false, true}));
  EXPECT_NE(dynamic_cast<TProbe*>(drives.Items(1)), nullptr);
}

// Records what the progress dialog shows, in order, without repeats.
struct TRecordingView : TStatusView {
  std::vector<std::string> Shown;
  void Note(const std::string& text) {
    // Empty texts and immediate repeats are dropped, so hiding the progress bar leaves no trace
    // and only "bar" marks it being shown.
    if (!text.empty() && (Shown.empty() || Shown.back() != text)) Shown.push_back(text);
  }
  void SetCaption(const std::string& caption) override { Note("caption " + caption); }
  void SetLine(int index, const std::string& text) override { Note(std::to_string(index + 1) + " " + text); }
  void SetProgressVisible(bool visible) override { Note(visible ? "bar" : ""); }
  void SetProgressPosition(int) override {}
  void SetTimeLeft(const std::string&) override {}
  void ShowDialog() override { Note("show"); }
  void HideDialog() override { Note("hide"); }
  bool Has(const std::string& text) const { return std::find(Shown.begin(), Shown.end(), text) != Shown.end(); }
};

TEST_F(ListsTest, ScanFillsBothListsAndCancelStopsBetweenDevices) {
  Add(FatImage("one.img", 4096, "ONE"));
  Add(FatImage("two.img", 4096, "TWO"));
  TDeviceList devices;
  TDriveList drives;
  TRecordingView view;
  StatusDialog().SetView(&view);
  const bool done = ScanDevicesAndDrives(devices, drives);
  StatusDialog().SetView(nullptr);
  ASSERT_TRUE(done);
  // Lines are numbered from 1, so "2 Please wait..." is the dialog's second line; BIOS drives are
  // checked from 0 up to 255.
  for (const char* text : {"caption Scanning devices", "2 Please wait...", "show", "caption Scanning drives",
                           "1 Checking BIOS drive 0", "1 Checking BIOS drive 255", "1 Checking Windows drive D:\\",
                           "1 On device: floppy disk #1   (2.00 MB)", "1 On device: Windows drive D:   (2.00 MB)", "hide"})
    EXPECT_TRUE(view.Has(text)) << text;
  EXPECT_FALSE(view.Has("bar"));
  auto at = [&](const std::string& t) { return std::find(view.Shown.begin(), view.Shown.end(), t) - view.Shown.begin(); };
  EXPECT_LT(at("caption Scanning devices"), at("1 Checking BIOS drive 0"));
  EXPECT_LT(at("1 Checking Windows drive D:\\"), at("1 On device: floppy disk #1   (2.00 MB)"));
  EXPECT_EQ(view.Shown.back(), "hide");
  // The two images are floppy disks #1 and #2, and C: and D: their logical drives; one drive per
  // device follows the device order, so drive 2 sits on device 2.
  EXPECT_EQ(devices.Count(), 4);  // two disks, and C: and D:
  ASSERT_EQ(drives.Count(), 4);
  EXPECT_EQ(drives.Items(0)->Name, "ONE");
  EXPECT_EQ(drives.Items(3)->Name, "TWO");
  EXPECT_EQ(drives.Items(2)->Device, devices.Items(2));
  EXPECT_FALSE(StatusDialog().Visible());

  // Cancel while the second device's volumes are due.
  HostScript.OnProcessMessages = [&] {
    // This fires before the second device's volumes are read, so only the first device's drive is
    // added; the lists are refilled from empty, hence one drive rather than five.
    if (StatusDialog().Line(0).rfind("On device: floppy disk #2", 0) == 0) StatusDialog().CancelBtnClick();
  };
  EXPECT_FALSE(ScanDevicesAndDrives(devices, drives));
  HostScript.OnProcessMessages = nullptr;
  // Devices are all listed before the volume pass begins, so cancelling keeps all four.
  EXPECT_EQ(devices.Count(), 4);
  EXPECT_EQ(drives.Count(), 1);
  EXPECT_FALSE(StatusDialog().Visible());
}

}  // namespace
}  // namespace storagetest
