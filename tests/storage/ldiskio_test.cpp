// Logical reads and geometry: the device-file path, and on the 9x path the
// extended and classic absolute reads and the CD-ROM driver.
#include <cstring>

#include "fixtures/fatimg.h"
#include "storage_fixture.h"

namespace storagetest {
namespace {

using namespace pelmore;

class LogicalTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // A FAT volume at sector 0 whose data area carries the sector pattern.
    fatimg::VolumeParams volParams;
    volParams.totalSectors = 4096;
    volParams.label = "LOGICAL";
    fatimg::Volume vol(volParams);
    Volume = Dir + "/vol.img";
    vol.WriteTo(Volume);
    std::vector<uint8_t> sector(512);
    for (uint32_t s = 1000; s < 2100; ++s) {
      // Each sector is filled with its own number as 32-bit words, so PatternWord on any read
      // sector tells which sector it came from.
      for (size_t w = 0; w < 512; w += 4) std::memcpy(&sector[w], &s, 4);
      vol.PatchBytes(static_cast<uint64_t>(s) * 512, sector);
    }
    vol.WriteTo(Volume);
    Add(Volume);
    // The pattern counts 512-byte units, so CD sector n (2048 bytes) begins with unit 4n; 4 * 400
    // units make 400 CD sectors.
    Cd = PatternImage("cd.iso", 4 * 400);
    Add(Cd, {.CdRom = true});
  }
  std::string Volume, Cd;
  static constexpr uint8_t kC = 3, kD = 4;
};

TEST_F(LogicalTest, NativeReadsInOneCallOrInChunksOf128SectorsUpTo64K) {
  TraceReads();
  std::vector<uint8_t> buf(1000 * 512);
  ASSERT_TRUE(ReadLogicalSectors(kC, 1000, 1000, buf.data()));
  ASSERT_EQ(Reads.size(), 1u);
  EXPECT_EQ(Reads[0].Length, 1000u * 512);
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(PatternWord(&buf[i * 512]), 1000 + i);
  // When the one call fails once, the chunks read the run again.
  platform::InjectReadFault(Volume, 1900, 1);
  std::fill(buf.begin(), buf.end(), 0);
  Reads.clear();
  ASSERT_TRUE(ReadLogicalSectors(kC, 1000, 1000, buf.data()));
  // One failed call plus 7 chunks of 128 sectors (896 sectors, 65536 bytes each) plus one last
  // chunk of 1000 - 896 = 104 sectors, 104 * 512 = 53248 bytes.
  ASSERT_EQ(Reads.size(), 9u);
  for (size_t i = 1; i < 8; ++i) EXPECT_EQ(Reads[i].Length, 65536u);
  EXPECT_EQ(Reads[8].Length, 53248u);
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(PatternWord(&buf[i * 512]), 1000 + i);
  // A failure is the result only: no box on this path.
  platform::InjectReadFault(Volume, 1500);
  EXPECT_FALSE(ReadLogicalSectors(kC, 1400, 200, buf.data()));
  // 4095 + 2 = 4097 runs past the 4096-sector volume.
  EXPECT_FALSE(ReadLogicalSectors(kC, 4095, 2, buf.data()));  // past the end
  EXPECT_FALSE(ReadLogicalSectors(9, 0, 1, buf.data()));      // no such letter
  EXPECT_TRUE(HostScript.Boxes.empty());
}

TEST_F(LogicalTest, NativeGeometry) {
  TDiskGeometry g;
  ASSERT_TRUE(GetLogicalGeometry(kC, g));
  EXPECT_EQ(g.MediaKind, 1);  // FAT at sector 0: taken as a floppy
  EXPECT_EQ(g.TotalSectors, 4096u);
  EXPECT_EQ(g.BytesPerSector, 512u);
  ASSERT_TRUE(GetLogicalGeometry(kD, g));  // CD-ROM record without a geometry request
  EXPECT_EQ(g.MediaKind, 4);
  EXPECT_EQ(g.Removable, 1);
  EXPECT_EQ(g.BytesPerSector, 2048u);
  EXPECT_EQ(g.TotalSectors, 0u);
  EXPECT_FALSE(GetLogicalGeometry(5, g));
  EXPECT_FALSE(GetLogicalGeometry(0, g));
}

// Id 1 with 4.10 or 4.90 has the extended read; 4.0 has it only with the " B " service string, not
// "C" or none; id 2 never does.
TEST(ExtendedReadAvailable, VersionTest) {
  struct Case {
    uint32_t id, major, minor;
    const char* sp;
    bool expected;
  } cases[] = {
      {1, 4, 10, "", true},  {1, 4, 90, "", true},  {1, 4, 0, " B ", true},
      {1, 4, 0, "C", false}, {1, 4, 0, "", false},  {2, 5, 1, "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ComputeExtendedReadAvailable(c.id, c.major, c.minor, c.sp), c.expected)
        << c.major << "." << c.minor << " '" << c.sp << "'";
}

class Win9xLogicalTest : public LogicalTest {
 protected:
  void Start(platform::TSystemVersion version) {
    platform::SetSystemVersion(version);
    // The version is set before StartDiskAccess so the availability check sees it; the stats are
    // zeroed afterwards so they count only this test's reads.
    StartDiskAccess(true);
    platform::DriverStats() = {};
  }
};

TEST_F(Win9xLogicalTest, AbsoluteReadTakesTheWholeRunInOneCall) {
  struct Case {
    platform::TSystemVersion version;
    bool extended;
  } cases[] = {{{1, 4, 10, ""}, true}, {{1, 4, 0, " B "}, true}, {{1, 4, 0, "C"}, false}};
  for (const auto& c : cases) {
    Start(c.version);
    EXPECT_EQ(ExtendedReadAvailable, c.extended);
    std::vector<uint8_t> buf(300 * 512);
    ASSERT_TRUE(ReadLogicalSectors(kC, 1100, 300, buf.data()));
    for (uint32_t i = 0; i < 300; ++i) ASSERT_EQ(PatternWord(&buf[i * 512]), 1100 + i);
    // Each run of 300 sectors takes exactly one call, through whichever of the two reads the
    // version allows.
    EXPECT_EQ(platform::DriverStats().Ext7305Reads, c.extended ? 1u : 0u);
    EXPECT_EQ(platform::DriverStats().Int25Reads, c.extended ? 0u : 1u);
  }
  platform::InjectReadFault(Volume, 1200);
  std::vector<uint8_t> buf(10 * 512);
  EXPECT_FALSE(ReadLogicalSectors(kC, 1195, 10, buf.data()));
  EXPECT_TRUE(HostScript.Boxes.empty());  // absolute reads never ask
  // With INT 25 disabled both the read and the geometry fail, so the geometry also depends on that
  // path.
  Int25Enabled = false;
  EXPECT_FALSE(ReadLogicalSectors(kC, 1000, 1, buf.data()));
  TDiskGeometry g;
  EXPECT_FALSE(GetLogicalGeometry(kC, g));
}

TEST_F(Win9xLogicalTest, DeviceParametersGiveTheGeometry) {
  // Default version: no extended read, so this goes through the device-parameters request.
  Start({});
  TDiskGeometry g;
  ASSERT_TRUE(GetLogicalGeometry(kC, g));
  EXPECT_EQ(g.MediaKind, 1);  // device type 7
  EXPECT_EQ(g.Removable, 1);
  EXPECT_EQ(g.BytesPerSector, 512u);
  EXPECT_EQ(g.Heads, 255u);
  EXPECT_EQ(g.SectorsPerTrack, 63u);
  // The total is whole cylinders of 255 * 63 sectors, not the 4096 sectors of the image.
  EXPECT_EQ(g.TotalSectors, g.Cylinders * 255u * 63u);
}

TEST_F(Win9xLogicalTest, CdRomIsReadSectorBySectorAndAsksOnErrors) {
  Start({});
  Int25Enabled = false;  // the CD-ROM path does not need it
  TDiskGeometry g;
  ASSERT_TRUE(GetLogicalGeometry(kD, g));
  EXPECT_EQ(g.MediaKind, 4);
  EXPECT_EQ(g.BytesPerSector, 2048u);
  EXPECT_EQ(g.TotalSectors, 0u);
  std::vector<uint8_t> buf(300 * 2048);
  ASSERT_TRUE(ReadLogicalSectors(kD, 50, 300, buf.data()));
  EXPECT_EQ(platform::DriverStats().CdReads, 300u);
  // Each 2048-byte CD sector starts with pattern unit 4 * its number, so CD sector 50 gives 200.
  for (uint32_t i = 0; i < 300; ++i) ASSERT_EQ(PatternWord(&buf[i * 2048]), (50 + i) * 4);

  struct Case {
    TModalResult answer;
    int times;
    bool result;
  } cases[] = {{TModalResult::Abort, -1, false}, {TModalResult::Retry, 1, true}, {TModalResult::Ignore, -1, true}};
  for (const auto& c : cases) {
    platform::ClearReadFaults();
    platform::InjectReadFault(Cd, 4 * 11, c.times);  // CD sector 11
    HostScript.Boxes.clear();
    HostScript.Answer(c.answer);
    std::vector<uint8_t> two(2 * 2048, 0xAA);
    EXPECT_EQ(ReadLogicalSectors(kD, 10, 2, two.data()), c.result);
    // One box per read, naming the whole request (LBA 10, two blocks) rather than the failing
    // sector 11.
    ASSERT_EQ(HostScript.Boxes.size(), 1u);
    EXPECT_EQ(HostScript.Boxes[0].Caption, "MSCDEX/CDFS CD-ROM read error 5");
    EXPECT_EQ(HostScript.Boxes[0].Text,
              "Error reading sector, \r\ndrv:4 LBA:10 blocks:2\r\n\r\n Abort, Retry or Ignore?");
    if (c.answer == TModalResult::Retry) {
      // After the retry, CD sector 11 holds its data: 4 * 11 = 44.
      EXPECT_EQ(PatternWord(&two[2048]), 44u);
    }
    if (c.answer == TModalResult::Ignore) {
      // Ignore leaves the failed sector zeroed over the 0xAA fill; a two-sector read has only
      // sector 11 in the second half.
      EXPECT_EQ(std::count(two.begin() + 2048, two.end(), 0), 2048);
    }
  }
}

TEST_F(Win9xLogicalTest, DriversThatFailToLoadAreReported) {
  platform::SetDriverLoadFails("\\\\.\\vwin32", true);
  platform::SetDriverLoadFails("\\\\.\\INT2F.VXD", true);
  Start({});
  // Each driver that fails to load gives its own box, in load order.
  ASSERT_EQ(HostScript.Boxes.size(), 2u);
  EXPECT_EQ(HostScript.Boxes[0].Text, "Error loading \"VWIN32.VXD (INT25/26)\"");
  EXPECT_EQ(HostScript.Boxes[1].Text, "Error loading \"INT2F.VXD\" (MSCDEX/CDFS)");
  EXPECT_EQ(HostScript.Boxes[1].Caption, "Error");
  std::vector<uint8_t> buf(2048);
  EXPECT_FALSE(ReadLogicalSectors(kC, 0, 1, buf.data()));
  EXPECT_FALSE(ReadLogicalSectors(kD, 0, 1, buf.data()));
  TDiskGeometry g;
  EXPECT_FALSE(GetLogicalGeometry(kC, g));
}

}  // namespace
}  // namespace storagetest
