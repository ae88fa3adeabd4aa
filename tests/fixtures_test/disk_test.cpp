// Partitioned disks: MBR and EBR entries as stored, volumes where the tables say,
// sparse files, and what sfdisk and mtools make of them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fixtures_test/support.h"

namespace {

using fatimg::Disk;
using fatimg::FatType;
using fatimg::Volume;
using fatimg::VolumeParams;

struct Entry {
  uint8_t type;
  uint32_t start, sectors;
};

Entry EntryAt(std::span<const uint8_t> sector, int slot) {
  size_t at = 446 + 16 * slot;
  return {sector[at + 4], fatimg::Le32(sector, at + 8), fatimg::Le32(sector, at + 12)};
}

Volume VolumeWith(uint32_t total, uint32_t hidden, const std::string& label, uint16_t bps = 512) {
  VolumeParams volParams;
  volParams.totalSectors = total;
  volParams.hiddenSectors = hidden;
  volParams.label = label;
  volParams.bytesPerSector = bps;
  Volume v(volParams);
  v.AddFolder("/Folder of " + label);
  v.AddFile("/Folder of " + label + "/inside " + label + ".txt", "text of " + label);
  return v;
}

// FAT32 at 63, an extended partition at 1000000 whose first table lists a FAT16
// volume at relative 63 and links to the next table at relative 500000, which
// lists a FAT12 volume; a non-FAT entry beside them.
TEST(Disk, MbrAndExtendedChainAsStored) {
  Disk disk(1600000);
  disk.SetMbrEntry(0, 0x0B, 63, 68000, 0x80);
  disk.SetExtended(1, 1000000, 600000);
  disk.SetMbrEntry(2, 0x07, 80000, 1000);
  disk.AddLogical(0x06, 1000000, 1000063, 40000);
  disk.AddLogical(0x01, 1500000, 1500063, 2880);
  disk.Place(63, VolumeWith(68000, 63, "BIG"));
  disk.Place(1000063, VolumeWith(40000, 1000063, "MIDDLE"));
  disk.Place(1500063, VolumeWith(2880, 1500063, "SMALL"));
  std::string path = fxtest::TempPath("disk.img");
  disk.WriteTo(path);

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(uint64_t(st.st_size), 1600000ull * 512);
  EXPECT_LT(uint64_t(st.st_blocks) * 512, 16ull << 20) << "image not sparse";

  auto mbr = fxtest::ReadRange(path, 0, 512);
  EXPECT_EQ(mbr[510], 0x55);
  EXPECT_EQ(mbr[511], 0xAA);
  EXPECT_EQ(mbr[446], 0x80);
  auto e = EntryAt(mbr, 0);
  EXPECT_EQ(e.type, 0x0B);
  EXPECT_EQ(e.start, 63u);
  EXPECT_EQ(e.sectors, 68000u);
  e = EntryAt(mbr, 1);
  EXPECT_EQ(e.type, 0x0F);
  EXPECT_EQ(e.start, 1000000u);
  EXPECT_EQ(EntryAt(mbr, 2).type, 0x07);
  EXPECT_EQ(EntryAt(mbr, 3).type, 0);

  auto ebr1 = fxtest::ReadRange(path, 1000000ull * 512, 512);
  e = EntryAt(ebr1, 0);
  EXPECT_EQ(e.type, 0x06);
  EXPECT_EQ(e.start, 63u);  // relative to this table
  EXPECT_EQ(e.sectors, 40000u);
  e = EntryAt(ebr1, 1);
  EXPECT_EQ(e.type, 0x05);
  EXPECT_EQ(e.start, 500000u);  // relative to the extended partition
  EXPECT_EQ(ebr1[511], 0xAA);
  auto ebr2 = fxtest::ReadRange(path, 1500000ull * 512, 512);
  e = EntryAt(ebr2, 0);
  EXPECT_EQ(e.type, 0x01);
  EXPECT_EQ(e.start, 63u);
  EXPECT_EQ(EntryAt(ebr2, 1).type, 0);  // end of the chain

  // Each volume's boot sector sits where its table entry points.
  for (uint64_t start : {63ull, 1000063ull, 1500063ull}) {
    auto boot = fxtest::ReadRange(path, start * 512, 512);
    EXPECT_EQ(fatimg::Le32(boot, 0x1C), start);  // hidden sectors
    EXPECT_EQ(boot[510], 0x55);
  }

  if (fatimg::HaveTool("sfdisk")) {  // a second opinion on the tables, where installed
    auto dump = fatimg::RunTool({"sfdisk", "-d", path});
    EXPECT_EQ(dump.exitCode, 0) << dump.output;
    for (const char* want : {"start=          63, size=       68000, type=b",
                             "start=     1000063, size=       40000, type=6",
                             "start=     1500063, size=        2880, type=1"})
      EXPECT_NE(dump.output.find(want), std::string::npos) << want << "\n" << dump.output;
  }

  FX_NEED_TOOL("mdir");
  for (auto [start, label] :
       {std::pair{63ull, "BIG"}, std::pair{1000063ull, "MIDDLE"}, std::pair{1500063ull, "SMALL"}}) {
    std::string listing = fxtest::Mdir(path, start * 512);
    EXPECT_NE(listing.find(std::string("inside ") + label + ".txt"), std::string::npos) << listing;
  }
  std::remove(path.c_str());
}

// A 16 GiB disk: written by seeking, so it costs little memory or disk; a file
// in the volume's last clusters (byte offsets past 4 GiB) reads back intact.
TEST(Disk, LargeSparseImage) {
  VolumeParams volParams;
  volParams.totalSectors = 33554432;
  volParams.sectorsPerCluster = 64;
  volParams.hiddenSectors = 2048;
  Volume v(volParams);
  ASSERT_EQ(v.Type(), FatType::Fat32);
  const uint32_t last = v.ClusterCount() + 1;
  fatimg::FileOptions atEnd;
  atEnd.clusters = {last - 2, last - 1, last};
  auto content = fatimg::PatternBytes(2 * v.BytesPerCluster() + 5, 8);
  v.AddFolder("/Far away");
  v.AddFile("/Far away/at the end.bin", content, atEnd);
  const uint64_t lastAt = 2048ull * 512 + v.ClusterOffset(last);
  ASSERT_GT(lastAt, 1ull << 32);
  Disk disk(2048ull + volParams.totalSectors);
  disk.SetMbrEntry(0, 0x0C, 2048, volParams.totalSectors);
  disk.Place(2048, std::move(v));
  std::string path = fxtest::TempPath("16g.img");
  disk.WriteTo(path);

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(uint64_t(st.st_size), (2048ull + volParams.totalSectors) * 512);
  EXPECT_LT(uint64_t(st.st_blocks) * 512, 32ull << 20) << "image not sparse";
  auto tail = fxtest::ReadRange(path, lastAt, 5);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), content.end() - 5));
  FX_NEED_TOOL("mcopy");
  EXPECT_EQ(fxtest::Mcopy(path, "/Far away/at the end.bin", 2048 * 512), content);
  std::remove(path.c_str());
}

// Tables written exactly as given: a chain that points back at itself.
TEST(Disk, RawTablesKeepOddLinks) {
  Disk disk(5000);
  disk.SetMbrEntry(0, 0x05, 2000, 2000);
  disk.WriteTable(2000, {{0x04, 100, 500, 0}, {0x05, 0, 2000, 0}});
  auto bytes = disk.Bytes();
  auto table = std::span<const uint8_t>(bytes).subspan(2000 * 512, 512);
  auto e = EntryAt(table, 0);
  EXPECT_EQ(e.type, 0x04);
  EXPECT_EQ(e.start, 100u);
  e = EntryAt(table, 1);
  EXPECT_EQ(e.type, 0x05);
  EXPECT_EQ(e.start, 0u);
  EXPECT_EQ(e.sectors, 2000u);
  EXPECT_EQ(table[510], 0x55);
  EXPECT_THROW(disk.Place(4000, VolumeWith(2880, 0, "X")), std::invalid_argument);  // does not fit
}

// A disk of 4096-byte sectors: tables at byte 0 of each sector, volume readable.
TEST(Disk, LargeSectors) {
  Disk disk(4000, 4096);
  disk.SetMbrEntry(0, 0x06, 8, 3900);
  Volume& v = disk.Place(8, VolumeWith(3900, 8, "FOURK", 4096));
  EXPECT_EQ(v.Type(), FatType::Fat12);
  std::string path = fxtest::TempPath("4k.img");
  disk.WriteTo(path);
  auto boot = fxtest::ReadRange(path, 8 * 4096, 512);
  EXPECT_EQ(fatimg::Le16(boot, 0x0B), 4096);
  FX_NEED_TOOL("mdir");
  std::string listing = fxtest::Mdir(path, 8 * 4096);
  EXPECT_NE(listing.find("inside FOURK.txt"), std::string::npos) << listing;
  std::remove(path.c_str());
}

}  // namespace
