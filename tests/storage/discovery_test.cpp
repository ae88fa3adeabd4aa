// Discovery over a made-up sysfs, /dev and udev tree: which block devices
// become disks and drives, and in which order.
#include <filesystem>
#include <fstream>

#include "fixtures/fatimg.h"
#include "storage_fixture.h"

namespace storagetest {
namespace {

using namespace pelmore;
namespace fs = std::filesystem;

// Names compare first by length of the letter part, so sdb < sdaa, and then by digit value, so
// mmcblk2 < mmcblk10; equal names are not less, and vda does not sort before sda.
TEST(DiskNameOrder, LettersByLengthNumbersByValue) {
  struct Case {
    const char *a, *b;
    bool less;
  } cases[] = {{"sda", "sdb", true},          {"sdb", "sdaa", true},       {"sdaa", "sdb", false},
               {"mmcblk2", "mmcblk10", true}, {"nvme0n1", "nvme1n1", true}, {"vda", "sda", false},
               {"sda", "sda", false}};
  for (const auto& c : cases) EXPECT_EQ(platform::DiskNameLess(c.a, c.b), c.less) << c.a << " " << c.b;
}

class DiscoveryTest : public StorageTest {
 protected:
  void Put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The trailing newline mirrors how sysfs attribute files end, so the reader must tolerate it.
    std::ofstream(p) << text << "\n";
  }
  // A whole disk in the fake sysfs, with partitions given as name -> size.
  void Disk(const std::string& name, uint64_t size512, bool removable,
            std::vector<std::pair<std::string, uint64_t>> partitions = {}) {
    // size is in 512-byte units; each partition gets its own subfolder whose "partition" file
    // numbers it from 1 in the given order.
    const fs::path d = fs::path(Dir) / "sys/block" / name;
    Put(d / "size", std::to_string(size512));
    Put(d / "removable", removable ? "1" : "0");
    Put(d / "queue/logical_block_size", "512");
    int n = 1;
    for (const auto& [part, size] : partitions) {
      Put(d / part / "partition", std::to_string(n++));
      Put(d / part / "size", std::to_string(size));
    }
  }
  void FatFile(const std::string& path, uint32_t sectors, const std::string& label) {
    fatimg::VolumeParams volParams;
    volParams.totalSectors = sectors;
    volParams.label = label;
    fatimg::Volume(volParams).WriteTo(path);
  }
};

TEST_F(DiscoveryTest, NumbersDisksAndLettersAsTheMachineShowsThem) {
  Disk("sdb", 204800, true, {{"sdb1", 40960}, {"sdb2", 1000}});
  Disk("sda", 2097152, false, {{"sda1", 1000000}});
  Disk("sdaa", 100, false);
  // zram0, ram0, size-0 loop0 and sr0 are present in sysfs but receive no BIOS number: the list
  // below ends at 131.
  Disk("zram0", 100000, false);
  Disk("ram0", 8192, false);
  Disk("loop0", 0, false);
  Disk("sr0", 1000, true);
  Disk("fd0", 2880, true);
  fs::create_directories(Dir + "/dev");
  FatFile(Dir + "/dev/fd0", 2880, "FLOPPY");
  FatFile(Dir + "/dev/sda1", 2048, "SYSTEM");
  // sdb2 cannot be opened: its file system is known from the udev database.
  Put(fs::path(Dir) / "class/sdb2/dev", "8:18");
  Put(fs::path(Dir) / "udev/b8:18", "E:ID_FS_TYPE=vfat\nE:ID_FS_VERSION=FAT32\nE:ID_FS_LABEL=STICK");
  const std::string image = Dir + "/extra.img";
  FatFile(image, 4096, "EXTRA");

  platform::SetSystemRoots(Dir + "/sys/block", Dir + "/class", Dir + "/dev/", Dir + "/udev/");
  platform::SetImagesOnly(false);
  // The image is added before the refresh and is numbered after the machine's own disks, as drive
  // 131.
  Add(image);
  platform::RefreshSources();

  struct Physical {
    uint8_t drive;
    const char* name;
  } physical[] = {{0, "fd0"}, {128, "sda"}, {129, "sdb"}, {130, "sdaa"}, {131, "extra.img"}};
  for (const auto& p : physical) {
    const platform::TSource* s = platform::PhysicalSource(p.drive);
    ASSERT_NE(s, nullptr) << int(p.drive);
    EXPECT_EQ(s->Name, p.name);
  }
  EXPECT_EQ(platform::PhysicalSource(1), nullptr);
  EXPECT_EQ(platform::PhysicalSource(132), nullptr);

  struct Logical {
    uint8_t letter;
    const char* name;
    const char* fs;
    const char* label;
    uint32_t type;
  } logical[] = {{1, "fd0", "FAT12", "FLOPPY", 2},
                 {3, "sda1", "FAT12", "SYSTEM", 3},
                 {4, "sdb2", "FAT32", "STICK", 2},
                 {5, "extra.img", "FAT12", "EXTRA", 2}};
  for (const auto& l : logical) {
    const platform::TSource* s = platform::LogicalSource(l.letter);
    ASSERT_NE(s, nullptr) << int(l.letter);
    EXPECT_EQ(s->Name, l.name);
    std::string label, fileSystem;
    ASSERT_TRUE(platform::GetVolumeInformation(l.letter, label, fileSystem));
    EXPECT_EQ(fileSystem, l.fs);
    EXPECT_EQ(label, l.label);
    EXPECT_EQ(platform::GetDriveType(l.letter), l.type) << l.name;
  }
  EXPECT_EQ(platform::LogicalSource(2), nullptr);
  EXPECT_EQ(platform::LogicalSource(6), nullptr);  // sdb1: neither readable nor known to udev

  // Sizes come from sysfs, without opening the device.
  TDiskGeometry g;
  ASSERT_TRUE(GetPhysicalGeometry(129, g));
  EXPECT_EQ(g.MediaKind, 2);
  EXPECT_EQ(g.Removable, 1);
  EXPECT_EQ(g.TotalSectors, 204800u);
  // Drive 128 is sda, a non-removable disk, so its media kind is 3 rather than 2.
  ASSERT_TRUE(GetPhysicalGeometry(128, g));
  EXPECT_EQ(g.MediaKind, 3);
  EXPECT_EQ(g.TotalSectors, 2097152u);

  // With images only, the machine's devices drop out and the image takes drive 128 and letter C.
  platform::SetImagesOnly(true);
  platform::RefreshSources();
  EXPECT_EQ(platform::PhysicalSource(128)->Name, "extra.img");
  EXPECT_EQ(platform::PhysicalSource(0), nullptr);
  EXPECT_EQ(platform::LogicalSource(3)->Name, "extra.img");
}

}  // namespace
}  // namespace storagetest
