// Whole-disk searches: disks made with mkfs.fat, mtools, sfdisk and dd whose
// volumes are listed, lost, wiped or known only by a FAT32 backup boot sector; the
// listing of every volume found is compared with what mdir lists. Then hostile
// disks, and the partition table script of what was found.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fatfs/diskfs.h"
#include "fixtures/fatimg.h"
#include "lostdrives_fixture.h"
#include "recovery/analyser_table.h"
#include "storage/lostdrives.h"

namespace pelmore {
namespace {

bool HaveImageTools() {
  for (const char* tool : {"mkfs.fat", "mcopy", "mmd", "mdir", "sfdisk"})
    if (!fatimg::HaveTool(tool)) return false;
  return true;
}

// Runs a tool and fails the test with its output when it does not succeed.
std::string Tool(const std::vector<std::string>& argv) {
  const fatimg::ToolResult r = fatimg::RunTool(argv, {"LC_ALL=C.UTF-8", "MTOOLS_SKIP_CHECK=1"});
  EXPECT_EQ(r.exitCode, 0) << argv[0] << ": " << r.output;
  return r.output;
}

std::string At(const std::string& image, uint32_t sector) {
  return image + "@@" + std::to_string(uint64_t{sector} * 512);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void MakeEmpty(const std::string& path, uint64_t sectors) {
  std::ofstream{path};
  std::filesystem::resize_file(path, sectors * 512);
}

// `bytes` bytes of an image from `offset` on become zeros.
void Zero(const std::string& image, uint64_t offset, size_t bytes) {
  std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
  const std::string zeros(bytes, '\0');
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

// Every path of a volume as mdir lists it ("/DIR/", "/DIR/file").
std::set<std::string> MdirPaths(const std::string& image, uint32_t sector) {
  std::set<std::string> paths;
  std::istringstream lines(Tool({"mdir", "-i", At(image, sector), "-/", "-b", "::/"}));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("::", 0) == 0) paths.insert(line.substr(2));
  }
  return paths;
}

void Walk(TFATDirectory& dir, const std::string& prefix, std::set<std::string>& out, int depth) {
  dir.ReadEntries(false, false);
  if (dir.Items == nullptr || depth > 16) return;
  for (const auto& e : *dir.Items) {
    if (auto* d = dynamic_cast<TFATDirectory*>(e.get())) {
      out.insert(prefix + d->Name + "/");
      Walk(*d, prefix + d->Name + "/", out, depth + 1);
    } else if (auto* f = dynamic_cast<TCustomFile*>(e.get())) {
      out.insert(prefix + f->Name);
    }
  }
}

std::set<std::string> OurPaths(TVolumeBase* volume) {
  std::set<std::string> paths;
  auto* fat = dynamic_cast<TFATdrive*>(volume);
  if (fat == nullptr || fat->RootDir == nullptr) return paths;
  Walk(*dynamic_cast<TFATDirectory*>(fat->RootDir), "/", paths, 0);
  return paths;
}

// Folders, an all-lower-case name, a long name, a file long enough to leave a run of
// links in the first FAT sector, and enough short names to fill a root sector.
void Fill(const std::string& image, uint32_t sector, const std::string& dir, int rootFiles) {
  const std::string v = At(image, sector);
  Tool({"mmd", "-i", v, "::/Pictures 2019", "::/LETTERS", "::/LETTERS/OLD"});
  WriteFile(dir + "/big.bin", fatimg::PatternBytes(150000, sector));
  WriteFile(dir + "/note.txt", fatimg::PatternBytes(700, sector + 1));
  Tool({"mcopy", "-i", v, dir + "/big.bin", "::/BACKUP.LOG"});
  Tool({"mcopy", "-i", v, dir + "/note.txt", "::/LETTERS/OLD/note.txt"});
  Tool({"mcopy", "-i", v, dir + "/note.txt", "::/Pictures 2019/Lake at dawn.jpg"});
  for (int i = 1; i <= rootFiles; ++i)
    Tool({"mcopy", "-i", v, dir + "/note.txt", "::/DISK" + std::to_string(i) + ".TXT"});
}

void Mkfs(const std::string& image, const std::string& fat, uint32_t start, uint32_t sectors,
          const std::string& label) {
  Tool({"mkfs.fat", "-F", fat, "-n", label, "--offset", std::to_string(start), "-h",
        std::to_string(start), image, std::to_string(sectors / 2)});
}

void Partition(const std::string& image, const std::string& script) {
  const std::string path = image + ".sfdisk";
  std::ofstream(path) << script;
  const fatimg::ToolResult r = fatimg::RunTool(
      {"sh", "-c", "sfdisk -q --no-reread --no-tell-kernel '" + image + "' < '" + path + "'"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
}

class WholeDiskSearch : public LostDrivesSearch {
 protected:
  // Searches the whole device; every volume the search added, in order.
  std::vector<TVolumeBase*> SearchAll(TDevice& dev) {
    Drives.AddDeviceDrives(&dev);
    const int listed = Drives.Count();
    const std::string before = ReadAll(DevicePath);
    const TSectorRange range = DefaultLostDriveRange(dev.TotalSectors);
    EXPECT_EQ(range.End, dev.TotalSectors - 1);
    EXPECT_TRUE(dev.FindLostDrives(range.Start, range.End, Drives));
    EXPECT_EQ(ReadAll(DevicePath), before) << "the search wrote to its source";
    std::vector<TVolumeBase*> found;
    for (int i = listed; i < Drives.Count(); ++i) found.push_back(Drives.Items(i));
    return found;
  }
  TDevice& Device(const std::string& path) {
    DevicePath = path;
    return AddDevice(path);
  }
  std::string DevicePath;
};

// An intact FAT32, a FAT16 in the extended partition, a second one whose boot sector
// is zeroed, and a FAT12 that no table lists: the search adds exactly the last two.
TEST_F(WholeDiskSearch, ListedWipedAndUnlistedVolumes) {
  if (!HaveImageTools()) GTEST_SKIP() << "needs mkfs.fat, mtools and sfdisk";
  const std::string image = Dir + "/goal1.img", original = Dir + "/goal1-original.img";
  MakeEmpty(image, 196608);
  Partition(image,
            "label: dos\nunit: sectors\n"
            "p1 : start=2048, size=70000, type=c\n"
            "p2 : start=75776, size=120832, type=f\n"
            "p5 : start=77824, size=57344, type=6\n"
            "p6 : start=137216, size=40960, type=6\n");
  Mkfs(image, "32", 2048, 70000, "DEMO DISK");
  Mkfs(image, "12", 72100, 2880, "FLOPPY COPY");
  Mkfs(image, "16", 77824, 57344, "ARCHIVE");
  Mkfs(image, "16", 137216, 40960, "OLD BACKUP");
  Fill(image, 2048, Dir, 3);
  Fill(image, 72100, Dir, 2);
  Fill(image, 77824, Dir, 3);
  Fill(image, 137216, Dir, 16);
  std::filesystem::copy_file(image, original);
  Zero(image, 137216ull * 512, 512);

  TDevice& dev = Device(image);
  const auto found = SearchAll(dev);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->VolumeStart, 72100);
  EXPECT_EQ(found[0]->Name, "FLOPPY COPY (lost)");
  EXPECT_EQ(found[0]->VolumeSectors, 2880u);
  EXPECT_EQ(dynamic_cast<TFATdrive*>(found[0])->FATType, kFAT12);
  EXPECT_EQ(OurPaths(found[0]), MdirPaths(original, 72100));

  auto& rebuilt = *dynamic_cast<TFATdrive*>(found[1]);
  EXPECT_EQ(rebuilt.Name, "DRIVE (without BootSec)");
  EXPECT_EQ(rebuilt.VolumeStart, 137216);
  EXPECT_EQ(rebuilt.FATType, kFAT16);
  // The extent its FAT implies, and never past the device.
  EXPECT_GE(rebuilt.VolumeSectors, 40960u * 9 / 10);
  EXPECT_LE(uint64_t{137216} + rebuilt.VolumeSectors, dev.TotalSectors);
  EXPECT_EQ(OurPaths(&rebuilt), MdirPaths(original, 137216));

  // The table script lists the volumes that open, by type and place, and sfdisk
  // takes it.
  const std::string script = PartitionTableScript(dev, Drives);
  EXPECT_NE(script.find("start=2048, size=70000, type=b\n"), std::string::npos) << script;
  EXPECT_NE(script.find("start=72100, size=2880, type=1\n"), std::string::npos) << script;
  EXPECT_NE(script.find("start=77824, size=57344, type=4\n"), std::string::npos) << script;
  EXPECT_NE(script.find("start=137216, size=" + std::to_string(rebuilt.VolumeSectors) + ", type=4\n"),
            std::string::npos)
      << script;
  const std::string copy = Dir + "/goal1-copy.img";
  std::filesystem::copy_file(image, copy);
  Partition(copy, script);
  const std::string dump = Tool({"sfdisk", "-d", copy});
  EXPECT_NE(dump.find("start=       72100, size=        2880, type=1"), std::string::npos) << dump;
}

// The MBR's entries and the FAT32's first boot sector are zeroed; its backup and the
// extended partition's tables are intact: the FAT32 comes back at its real start from
// the backup, the two FAT16 volumes from their boot sectors, and nothing else.
TEST_F(WholeDiskSearch, ZeroedTableAndFirstBootSector) {
  if (!HaveImageTools()) GTEST_SKIP() << "needs mkfs.fat, mtools and sfdisk";
  const std::string image = Dir + "/goal2.img", original = Dir + "/goal2-original.img";
  MakeEmpty(image, 286720);
  Partition(image,
            "label: dos\nunit: sectors\n"
            "p1 : start=2048, size=100000, type=c\n"
            "p2 : start=104448, size=180000, type=f\n"
            "p5 : start=106496, size=79000, type=6\n"
            "p6 : start=188416, size=90000, type=6\n");
  Mkfs(image, "32", 2048, 100000, "MAINVOL");
  Mkfs(image, "16", 106496, 79000, "LOGIC1");
  Mkfs(image, "16", 188416, 90000, "LOGIC2");
  for (uint32_t start : {2048u, 106496u, 188416u}) Fill(image, start, Dir, 2);
  std::filesystem::copy_file(image, original);
  Zero(image, 446, 64);
  Zero(image, 2048ull * 512, 512);

  TDevice& dev = Device(image);
  const auto found = SearchAll(dev);
  ASSERT_EQ(found.size(), 3u);
  // mkfs.fat rounds the sizes down a little: the boot sector's count is the size.
  struct Expect {
    int32_t start;
    uint32_t sectors;
    uint8_t type;
    const char* name;
  } expect[] = {{2048, 100000, kFAT32, "MAINVOL     (lost)"},
                {106496, 78976, kFAT16, "LOGIC1      (lost)"},
                {188416, 89984, kFAT16, "LOGIC2      (lost)"}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expect[i].name);
    EXPECT_EQ(found[i]->VolumeStart, expect[i].start);
    EXPECT_EQ(found[i]->VolumeSectors, expect[i].sectors);
    EXPECT_EQ(found[i]->VolumeSectors, dynamic_cast<TFATdrive*>(found[i])->TotalSectors);
    EXPECT_EQ(found[i]->Name, expect[i].name);
    EXPECT_EQ(dynamic_cast<TFATdrive*>(found[i])->FATType, expect[i].type);
    EXPECT_EQ(OurPaths(found[i]), MdirPaths(original, static_cast<uint32_t>(expect[i].start)));
  }
  EXPECT_EQ(found[0]->BootSector, 2048 + 6);  // read from the backup

  // A second search adds nothing: each boot sector belongs to a volume now listed.
  EXPECT_TRUE(dev.FindLostDrives(0, dev.TotalSectors - 1, Drives));
  EXPECT_EQ(Drives.Count(), 3);

  const std::string copy = Dir + "/goal2-copy.img";
  std::filesystem::copy_file(image, copy);
  Partition(copy, PartitionTableScript(dev, Drives));
  const std::string dump = Tool({"sfdisk", "-d", copy});
  EXPECT_NE(dump.find("start=        2048, size=      100000, type=b"), std::string::npos) << dump;
  EXPECT_NE(dump.find("start=      188416, size=       89984, type=6"), std::string::npos) << dump;
}

// --- built with the fixture builder ---

fatimg::Volume Built(fatimg::FatType type, uint32_t clusters, uint8_t spc, uint32_t start,
                     const char* label) {
  fatimg::VolumeParams params;
  params.clusterCount = clusters;
  params.type = type;
  params.sectorsPerCluster = spc;
  params.hiddenSectors = start;
  params.label = label;
  fatimg::Volume v(params);
  v.AddFolder("/A");
  v.AddFolder("/B");
  v.AddFile("/A/LONG.BIN", fatimg::PatternBytes(40 * 512 * spc, start));
  for (int i = 0; i < 14; ++i)
    v.AddFile("/F" + std::to_string(i) + ".TXT", fatimg::PatternBytes(100 + i, start + i));
  return v;
}

// No partition table at all: a FAT32 known by its backup, a FAT16 and a FAT12 whole,
// and between them a FAT16 wiped. One pass finds each one where it starts, rebuilds
// the wiped one, and nothing inside any of them.
TEST_F(WholeDiskSearch, EveryRegionIsAnalysedOnItsOwn) {
  const std::string path = Dir + "/regions.img";
  fatimg::Disk disk(420000);
  fatimg::Volume& v32 = disk.Place(2048, Built(fatimg::FatType::Fat32, 70000, 2, 2048, "THIRTYTWO"));
  v32.WipeBootSector(false);
  disk.Place(150000, Built(fatimg::FatType::Fat16, 20000, 4, 150000, "SIXTEEN"));
  fatimg::Volume& wiped = disk.Place(240000, Built(fatimg::FatType::Fat16, 20000, 4, 240000, "WIPED"));
  wiped.WipeBootSector(true);
  const uint32_t wipedFat = 240000 + wiped.FatStartSector(0);
  disk.Place(330000, Built(fatimg::FatType::Fat12, 3000, 2, 330000, "TWELVE"));
  disk.WriteTo(path);
  TDevice& dev = Device(path);

  const auto found = SearchAll(dev);
  ASSERT_EQ(found.size(), 4u);
  const int32_t starts[] = {2048, 150000, static_cast<int32_t>(wipedFat - 1), 330000};
  const uint8_t types[] = {kFAT32, kFAT16, kFAT16, kFAT12};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    auto& fat = *dynamic_cast<TFATdrive*>(found[i]);
    EXPECT_EQ(fat.VolumeStart, starts[i]);
    EXPECT_EQ(fat.FATType, types[i]);
    const auto paths = OurPaths(&fat);
    EXPECT_EQ(paths.size(), 17u);
    EXPECT_EQ(paths.count("/A/LONG.BIN"), 1u);
  }
  EXPECT_EQ(found[0]->BootSector, 2048 + 6);
  EXPECT_EQ(found[2]->Flags & 3, 3);
}

// Hostile disks: the search ends, lists what it can and reads nothing outside.
TEST_F(WholeDiskSearch, BadInputEndsTheSearch) {
  struct BootCase {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
    bool listed;
  };
  const BootCase cases[] = {
      {"no sectors per cluster", 0x0D, {0}, false},
      {"three sectors per cluster", 0x0D, {3}, false},
      {"no reserved sectors", 0x0E, {0, 0}, false},
      {"no FATs", 0x10, {0}, false},
      {"FATs larger than the volume", 0x16, {0xFF, 0xFF}, false},
      {"no total", 0x13, {0, 0}, false},
      {"media byte 0x12", 0x15, {0x12}, false},
      {"a total past the device", 0x20, {0xFF, 0xFF, 0xFF, 0x7F}, true},
  };
  for (const BootCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Dir + "/boot" + std::to_string(&c - cases) + ".img";
    fatimg::Disk disk(30000);
    fatimg::VolumeParams params;
    params.totalSectors = 20000;
    params.type = fatimg::FatType::Fat16;
    params.hiddenSectors = 4000;
    fatimg::Volume& v = disk.Place(4000, fatimg::Volume(params));
    if (c.offset == 0x20) v.PatchBytes(0x13, std::vector<uint8_t>{0, 0});
    v.PatchBytes(c.offset, c.bytes);
    disk.WriteTo(path);
    TDevice& dev = Device(path);
    const auto found = SearchAll(dev);
    ASSERT_EQ(found.size(), c.listed ? 1u : 0u);
    if (c.listed) {
      EXPECT_EQ(found[0]->VolumeSectors, 26000u);  // to the device's end
    }
    Drives.Clear();
  }

  // A chain of extended tables that loops, a volume cut off by the device's end, and
  // a wiped volume whose FAT loops.
  const std::string path = Dir + "/hostile.img";
  fatimg::Disk disk(210000);
  disk.WriteTable(0, {{0x0F, 1000, 5000}});
  disk.WriteTable(1000, {{0x05, 0, 5000}});  // links back to itself
  fatimg::Volume& looped = disk.Place(10000, Built(fatimg::FatType::Fat16, 20000, 4, 10000, "LOOPS"));
  looped.LoopChain("/A/LONG.BIN", 3);
  looped.SetFat(3, 3);  // folder B's chain names itself
  looped.WipeBootSector(true);
  disk.Place(190000, Built(fatimg::FatType::Fat12, 3000, 4, 190000, "CUT"));
  disk.WriteTo(path);
  std::filesystem::resize_file(path, 200000ull * 512);  // the device ends inside CUT
  TDevice& dev = Device(path);
  const auto found = SearchAll(dev);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->Flags & 3, 3);
  EXPECT_EQ(OurPaths(found[0]).count("/A/LONG.BIN"), 1u);
  EXPECT_EQ(found[1]->VolumeStart, 190000);
  EXPECT_EQ(found[1]->VolumeSectors, 10000u);
  EXPECT_EQ(OurPaths(found[1]).count("/F13.TXT"), 1u);
}

// FAT32 backup fields that point nowhere leave the volume where its boot sector is.
TEST_F(WholeDiskSearch, BackupFieldsThatPointNowhere) {
  for (uint16_t backup : {uint16_t{0}, uint16_t{31}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(backup);
    const std::string path = Dir + "/backup" + std::to_string(backup) + ".img";
    fatimg::Disk disk(160000);
    fatimg::Volume& v = disk.Place(20, Built(fatimg::FatType::Fat32, 66000, 1, 20, "EARLY"));
    v.PatchBytes(0x32, std::vector<uint8_t>{static_cast<uint8_t>(backup), static_cast<uint8_t>(backup >> 8)});
    disk.WriteTo(path);
    TDevice& dev = Device(path);
    const auto found = SearchAll(dev);
    ASSERT_GE(found.size(), 1u);
    EXPECT_EQ(found[0]->VolumeStart, 20);
    EXPECT_EQ(found[0]->BootSector, 20);
    Drives.Clear();
  }
}

TEST(PartitionTableScript, TypeByFatTypeAndPlace) {
  struct Case {
    uint8_t fat;
    uint32_t start, sectors;
    uint8_t type;
  } cases[] = {
      {kFAT12, 63, 2880, 0x01},         {kFAT12, 20000000, 2880, 0x01},
      {kFAT16, 63, 65535, 0x04},        {kFAT16, 63, 65536, 0x06},
      {kFAT16, 16000000, 450560, 0x06}, {kFAT16, 16000000, 450561, 0x0E},
      {kFAT32, 2048, 1000000, 0x0B},    {kFAT32, 16000000, 1000000, 0x0C},
      {0, 63, 1000, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FatPartitionType(c.fat, c.start, c.sectors), c.type) << c.start << "+" << c.sectors;
}

// Six volumes need an extended partition; sfdisk takes the script as it is.
TEST_F(WholeDiskSearch, MoreThanFourVolumesGoIntoAnExtendedPartition) {
  if (!fatimg::HaveTool("sfdisk")) GTEST_SKIP() << "needs sfdisk";
  const std::string path = Dir + "/six.img";
  fatimg::Disk disk(80000);
  for (uint32_t i = 0; i < 6; ++i) {
    const uint32_t start = 2048 + i * 12288;
    disk.Place(start, Built(fatimg::FatType::Fat12, 3000, 2, start, "SMALL"));
  }
  disk.WriteTo(path);
  TDevice& dev = Device(path);
  ASSERT_EQ(SearchAll(dev).size(), 6u);
  const std::string script = PartitionTableScript(dev, Drives);
  EXPECT_NE(script.find("type=5\n"), std::string::npos) << script;
  const std::string copy = Dir + "/six-copy.img";
  std::filesystem::copy_file(path, copy);
  Partition(copy, script);
  const std::string dump = Tool({"sfdisk", "-d", copy});
  for (uint32_t i = 0; i < 6; ++i)
    EXPECT_NE(dump.find("start=" + std::string(12 - std::to_string(2048 + i * 12288).size(), ' ') +
                        std::to_string(2048 + i * 12288)),
              std::string::npos)
        << dump;
}

}  // namespace
}  // namespace pelmore
