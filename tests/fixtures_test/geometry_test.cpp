// Volumes of every FAT type and sector size come out as declared: boot sector
// fields, the type that follows from the cluster count, and the real tools'
// view of the result.
#include <gtest/gtest.h>

#include "fixtures_test/support.h"

namespace {

using fatimg::FatType;
using fatimg::Volume;
using fatimg::VolumeParams;
using fxtest::ParseBpb;

TEST(Geometry, ClusterCountBoundariesDecideTheType) {
  struct Case {
    uint32_t clusters;
    uint8_t spc;
    FatType type;
  } cases[] = {
      {1, 1, FatType::Fat12},     {4084, 1, FatType::Fat12},  {4085, 1, FatType::Fat16},
      {65524, 4, FatType::Fat16}, {65525, 1, FatType::Fat32}, {70000, 8, FatType::Fat32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clusters);
    VolumeParams volParams;
    volParams.clusterCount = c.clusters;
    volParams.sectorsPerCluster = c.spc;
    Volume v(volParams);
    EXPECT_EQ(v.Type(), c.type);
    auto boot = v.ReadBytes(0, 512);
    auto bpb = ParseBpb(boot);
    EXPECT_EQ(bpb.clusters, c.clusters);
    EXPECT_EQ(bpb.type, static_cast<int>(c.type));
    EXPECT_EQ(bpb.total, v.TotalSectors());
  }
}

TEST(Geometry, RequestedTypeMustAgreeWithTheClusterCount) {
  VolumeParams volParams;
  volParams.clusterCount = 4085;
  volParams.type = FatType::Fat12;
  EXPECT_THROW(Volume{volParams}, std::invalid_argument);
  VolumeParams small;
  small.totalSectors = 20000;
  small.type = FatType::Fat32;
  EXPECT_THROW(Volume{small}, std::invalid_argument);
  VolumeParams bad;
  bad.totalSectors = 20000;
  bad.bytesPerSector = 768;
  EXPECT_THROW(Volume{bad}, std::invalid_argument);
  bad.bytesPerSector = 512;
  bad.sectorsPerCluster = 3;
  EXPECT_THROW(Volume{bad}, std::invalid_argument);
}

// Around both boundaries the FAT's own size moves the count across; whatever
// the total, the boot sector must describe a volume whose type its count gives.
TEST(Geometry, AutomaticTypeIsConsistentAcrossTheBoundaries) {
  for (uint32_t base : {4100u, 65560u}) {
    for (uint32_t total = base - 80; total < base + 120; ++total) {
      VolumeParams volParams;
      volParams.totalSectors = total;
      Volume v(volParams);
      auto bpb = ParseBpb(v.ReadBytes(0, 512));
      ASSERT_EQ(bpb.total, total);
      ASSERT_EQ(bpb.clusters, v.ClusterCount()) << total;
      ASSERT_EQ(bpb.type, static_cast<int>(v.Type())) << total;
      // The FAT holds an entry for every cluster.
      uint64_t entryBits = bpb.type == 12 ? 12 : bpb.type == 16 ? 16 : 32;
      ASSERT_GE(uint64_t(bpb.fatSectors) * bpb.bps * 8, (bpb.clusters + 2) * entryBits) << total;
    }
  }
}

struct Layout {
  const char* name;
  uint32_t total;
  uint16_t bps;
  uint8_t spc;
  uint8_t fats;
  FatType type;
};

class GeometryTable : public ::testing::TestWithParam<Layout> {};

// Each layout is written to a file with a little content; the boot sector is
// read back field by field, and fsck.fat and mdir must accept it.
TEST_P(GeometryTable, BootSectorFieldsAndRealTools) {
  const Layout& l = GetParam();
  VolumeParams volParams;
  volParams.totalSectors = l.total;
  volParams.bytesPerSector = l.bps;
  volParams.sectorsPerCluster = l.spc;
  volParams.numFats = l.fats;
  volParams.label = "FIXTURE";
  Volume v(volParams);
  ASSERT_EQ(v.Type(), l.type);
  v.AddFolder("/Documents");
  v.AddFile("/Documents/Quarterly report 2024.txt", std::string(5000, 'q'));
  v.AddFile("/PLAIN.BIN", fatimg::PatternBytes(3 * v.BytesPerCluster() + 7, 3));
  v.AddFile("/数据 备份.dat", std::string_view("backup"));

  std::string path = fxtest::TempPath(std::string(l.name) + ".img");
  std::remove(path.c_str());
  v.WriteTo(path);
  ASSERT_EQ(fxtest::FileSize(path), uint64_t(v.TotalSectors()) * l.bps);
  // Boot sector, FATs and (FAT12/16) root: enough for every field below.
  auto bytes = fxtest::ReadRange(path, 0, uint64_t(v.DataStartSector()) * l.bps);

  auto b = std::span<const uint8_t>(bytes);
  auto bpb = ParseBpb(b);
  EXPECT_EQ(bpb.bps, l.bps);
  EXPECT_EQ(bpb.spc, l.spc);
  EXPECT_EQ(bpb.fats, l.fats);
  EXPECT_EQ(bpb.total, l.total);
  EXPECT_EQ(bpb.type, static_cast<int>(l.type));
  EXPECT_EQ(bpb.clusters, v.ClusterCount());
  EXPECT_EQ(bpb.firstData, v.DataStartSector());
  EXPECT_EQ(bpb.reserved, v.FatStartSector(0));
  EXPECT_EQ(b[510], 0x55);
  EXPECT_EQ(b[511], 0xAA);
  EXPECT_EQ(b[0x15], 0xF8);
  // FAT[0] carries the media byte; FAT[1] is an end mark.
  EXPECT_EQ(fxtest::RawFat(b, 0, 0) & 0xFF, 0xF8u);
  EXPECT_EQ(fxtest::RawFat(b, 0, 1), fatimg::EndOfChain(l.type));
  size_t labelAt = l.type == FatType::Fat32 ? 0x47 : 0x2B;
  EXPECT_EQ(std::string(bytes.begin() + labelAt, bytes.begin() + labelAt + 11), "FIXTURE    ");
  if (l.type == FatType::Fat32) {
    EXPECT_EQ(fatimg::Le16(b, 0x13), 0);  // 16-bit totals and FAT size unused
    EXPECT_EQ(fatimg::Le16(b, 0x16), 0);
    EXPECT_EQ(bpb.rootEntries, 0u);
    EXPECT_EQ(bpb.rootCluster, 2u);
    EXPECT_EQ(v.RootDirSector(), bpb.firstData);
    // Backup boot sector and FSInfo with a true free count.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 512, bytes.begin() + 6 * l.bps));
    EXPECT_EQ(fatimg::Le32(b, l.bps + 0), 0x41615252u);
    uint32_t freeCount = 0;
    for (uint32_t c = 2; c < v.ClusterCount() + 2; ++c) freeCount += fxtest::RawFat(b, 0, c) == 0;
    EXPECT_EQ(fatimg::Le32(b, l.bps + 488), freeCount);
  } else {
    EXPECT_EQ(std::string(bytes.begin() + 0x36, bytes.begin() + 0x3E),
              l.type == FatType::Fat12 ? "FAT12   " : "FAT16   ");
  }

  FX_NEED_TOOL("fsck.fat");
  auto fsck = fxtest::Fsck(path);
  EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
  FX_NEED_TOOL("mdir");
  std::string listing = fxtest::Mdir(path);
  EXPECT_NE(listing.find("FIXTURE"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Quarterly report 2024.txt"), std::string::npos) << listing;
  EXPECT_NE(listing.find("数据 备份.dat"), std::string::npos) << listing;
  EXPECT_NE(listing.find("PLAIN    BIN"), std::string::npos) << listing;
  EXPECT_EQ(fxtest::Mcopy(path, "/PLAIN.BIN"),
            fatimg::PatternBytes(3 * v.BytesPerCluster() + 7, 3));
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, GeometryTable,
    ::testing::Values(Layout{"fat12_floppy", 2880, 512, 1, 2, FatType::Fat12},
                      Layout{"fat12_1k", 6000, 1024, 2, 2, FatType::Fat12},
                      Layout{"fat12_4k_onefat", 3000, 4096, 1, 1, FatType::Fat12},
                      Layout{"fat16_512", 40000, 512, 1, 2, FatType::Fat16},
                      Layout{"fat16_2k_spc4", 30000, 2048, 4, 2, FatType::Fat16},
                      Layout{"fat16_4k", 8000, 4096, 1, 2, FatType::Fat16},
                      Layout{"fat32_512", 140000, 512, 1, 2, FatType::Fat32},
                      Layout{"fat32_1k_onefat", 80000, 1024, 1, 1, FatType::Fat32},
                      Layout{"fat32_4k", 70000, 4096, 1, 2, FatType::Fat32}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
