// Physical reads and geometry on both paths: chunking, the error prompt and
// its answers, the drive switch, the 9x driver requests.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "storage_fixture.h"

namespace storagetest {
namespace {

using namespace pelmore;

const char kNtPrompt[] = "\r\n\r\nAbort, Retry or Ignore?";

class PhysicalTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    Image = PatternImage("disk.img", 400);
    Add(Image);
  }
  // The read error box: the error number, the request, then the device and the
  // system's message.
  std::string NtBox(int error, const std::string& request) const {
    return "error no." + std::to_string(error) + "\r\n" + request + "\r\n" + Image + ": " +
           std::strerror(error) + kNtPrompt;
  }
  std::string Image;
};

TEST_F(PhysicalTest, LongRunsReadInOneCallAndInChunksWhenThatFails) {
  TraceReads();
  std::vector<uint8_t> buf(200 * 512);
  ASSERT_TRUE(ReadPhysicalSectors(128, 10, 200, true, buf.data()));
  ASSERT_EQ(Reads.size(), 1u);
  EXPECT_EQ(Reads[0].Position, 10u * 512);
  EXPECT_EQ(Reads[0].Length, 200u * 512);
  for (uint32_t i = 0; i < 200; ++i) ASSERT_EQ(PatternWord(&buf[i * 512]), 10 + i);
  EXPECT_TRUE(ReadPhysicalSectors(128, 0, 0, true, nullptr));  // nothing asked, nothing read
  EXPECT_TRUE(HostScript.Boxes.empty());

  // A sector of the second chunk fails twice: the whole run, then its chunk, which
  // the box's Retry reads again. The box names the whole request.
  platform::InjectReadFault(Image, 150, 2);
  HostScript.Answer(TModalResult::Retry);
  std::fill(buf.begin(), buf.end(), 0xAA);
  Reads.clear();
  ASSERT_TRUE(ReadPhysicalSectors(128, 10, 200, true, buf.data()));
  ASSERT_EQ(Reads.size(), 4u);
  EXPECT_EQ(Reads[0].Length, 200u * 512);
  EXPECT_EQ(Reads[1].Position, 10u * 512);
  EXPECT_EQ(Reads[1].Length, 65536u);
  for (size_t k : {2u, 3u}) {
    EXPECT_EQ(Reads[k].Position, 10u * 512 + 65536);
    EXPECT_EQ(Reads[k].Length, 36864u);
  }
  ASSERT_EQ(HostScript.Boxes.size(), 1u);
  EXPECT_EQ(HostScript.Boxes[0].Text, NtBox(5, "drv:128 LBA:10 blocks:200"));
  for (uint32_t i = 0; i < 200; ++i) ASSERT_EQ(PatternWord(&buf[i * 512]), 10 + i);
}

TEST_F(PhysicalTest, NativePromptAnswers) {
  struct Case {
    TModalResult answer;
    int faultTimes;
    bool result;
    size_t chunkReads;  // reads of the failing chunk, salvage excluded
  } cases[] = {
      {TModalResult::Abort, -1, false, 1},
      {TModalResult::Retry, 1, true, 2},
      {TModalResult::Ignore, -1, true, 1},
  };
  for (const auto& c : cases) {
    platform::ClearReadFaults();
    platform::InjectReadFault(Image, 3, c.faultTimes);
    HostScript.Boxes.clear();
    HostScript.Answer(c.answer);
    TraceReads();
    std::vector<uint8_t> buf(8 * 512, 0xAA);
    EXPECT_EQ(ReadPhysicalSectors(128, 0, 8, true, buf.data()), c.result);
    ASSERT_EQ(HostScript.Boxes.size(), 1u);
    const auto& box = HostScript.Boxes[0];
    EXPECT_EQ(box.Text, NtBox(5, "drv:128 LBA:0 blocks:8"));
    EXPECT_EQ(box.Caption, "NT_read error");
    EXPECT_EQ(box.Kind, TMsgKind::Warning);
    EXPECT_EQ(box.Buttons, TMsgButtons::AbortRetryIgnore);
    size_t chunkReads = 0;
    for (const auto& r : Reads) chunkReads += (r.Position == 0 && r.Length == 8 * 512);
    EXPECT_EQ(chunkReads, c.chunkReads);  // Retry reads the same bytes again, no new seek
    if (c.answer == TModalResult::Retry) {
      EXPECT_EQ(PatternWord(&buf[3 * 512]), 3u);
    }
    if (c.answer == TModalResult::Ignore) {
      // The unreadable sector is zeros, its neighbours are kept.
      EXPECT_EQ(std::count(buf.begin() + 3 * 512, buf.begin() + 4 * 512, 0), 512);
      EXPECT_EQ(PatternWord(&buf[2 * 512]), 2u);
      EXPECT_EQ(PatternWord(&buf[4 * 512]), 4u);
    }
  }
}

TEST_F(PhysicalTest, NativeFailuresWithoutPromptAndTheirErrorNumbers) {
  std::vector<uint8_t> buf(8 * 512);
  // Past the end of the image: a short read fails, silently without prompt.
  EXPECT_FALSE(ReadPhysicalSectors(128, 398, 4, false, buf.data()));
  EXPECT_TRUE(HostScript.Boxes.empty());
  EXPECT_TRUE(ReadPhysicalSectors(128, 0, 1, false, buf.data()));
  // A device the user may not read shows errno 13 in the box.
  platform::InjectReadFault(Image, 0, -1, EACCES);
  EXPECT_FALSE(ReadPhysicalSectors(128, 0, 1, true, buf.data()));
  ASSERT_EQ(HostScript.Boxes.size(), 1u);
  EXPECT_EQ(HostScript.Boxes[0].Text, NtBox(13, "drv:128 LBA:0 blocks:1"));
  // Drive numbers 2..127 and unknown drives give nothing.
  EXPECT_FALSE(ReadPhysicalSectors(5, 0, 1, true, buf.data()));
  EXPECT_FALSE(ReadPhysicalSectors(200, 0, 1, false, buf.data()));
  EXPECT_EQ(HostScript.Boxes.size(), 1u);
}

TEST_F(PhysicalTest, ReadOfAnotherDriveSwitchesTheCachedHandle) {
  const std::string second = PatternImage("second.img", 64);
  Add(second);
  TraceReads();
  std::vector<uint8_t> buf(512);
  ASSERT_TRUE(ReadPhysicalSectors(129, 1, 1, false, buf.data()));
  ASSERT_TRUE(ReadPhysicalSectors(128, 2, 1, false, buf.data()));
  ASSERT_EQ(Reads.size(), 2u);
  EXPECT_EQ(Reads[0].Path, second);
  EXPECT_EQ(Reads[1].Path, Image);
  EXPECT_EQ(PatternWord(buf.data()), 2u);
}

TEST_F(PhysicalTest, VanishedImageFailsGeometryAndReads) {
  TDiskGeometry g;
  ASSERT_TRUE(GetPhysicalGeometry(128, g));
  ClosePhysicalHandle();
  ASSERT_EQ(unlink(Image.c_str()), 0);
  EXPECT_FALSE(GetPhysicalGeometry(128, g));
  std::vector<uint8_t> buf(512, 0xAA);
  EXPECT_FALSE(ReadPhysicalSectors(128, 0, 1, false, buf.data()));
  EXPECT_TRUE(HostScript.Boxes.empty());
  // With the prompt, the failed open is reported with its error number.
  HostScript.Answer(TModalResult::Retry);
  HostScript.Answer(TModalResult::Ignore);
  EXPECT_TRUE(ReadPhysicalSectors(128, 3, 1, true, buf.data()));
  ASSERT_EQ(HostScript.Boxes.size(), 2u);
  EXPECT_EQ(HostScript.Boxes[1].Text, NtBox(2, "drv:128 LBA:3 blocks:1"));
  EXPECT_EQ(std::count(buf.begin(), buf.end(), 0), 512);
}

TEST_F(PhysicalTest, NativeGeometryOfDiskAndFloppyImages) {
  Add(PatternImage("floppy.img", 2880), {.FloppyDrive = true});
  TDiskGeometry g;
  ASSERT_TRUE(GetPhysicalGeometry(128, g));
  EXPECT_EQ(g.MediaKind, 3);
  EXPECT_EQ(g.Removable, 0);
  EXPECT_EQ(g.TotalSectors, 400u);  // exact, not the cylinder product
  EXPECT_EQ(g.BytesPerSector, 512u);
  ASSERT_TRUE(GetPhysicalGeometry(0, g));
  EXPECT_EQ(g.MediaKind, 1);
  EXPECT_EQ(g.Removable, 1);
  EXPECT_EQ(g.Cylinders, 80u);
  EXPECT_EQ(g.Heads, 2u);
  EXPECT_EQ(g.SectorsPerTrack, 18u);
  EXPECT_EQ(g.TotalSectors, 2880u);
  EXPECT_FALSE(GetPhysicalGeometry(1, g));
  EXPECT_FALSE(GetPhysicalGeometry(64, g));
  EXPECT_FALSE(GetPhysicalGeometry(129, g));
}

class Win9xPhysicalTest : public PhysicalTest {
 protected:
  void SetUp() override {
    PhysicalTest::SetUp();
    StartDiskAccess(true);
    platform::DriverStats() = {};
  }
};

TEST_F(Win9xPhysicalTest, ReadsOneSectorPerDriverRequest) {
  TraceReads();
  std::vector<uint8_t> buf(20 * 512);
  ASSERT_TRUE(ReadPhysicalSectors(128, 100, 20, true, buf.data()));
  EXPECT_EQ(platform::DriverStats().ExtReads, 20u);
  ASSERT_EQ(Reads.size(), 20u);
  EXPECT_EQ(Reads[19].Position, 119u * 512);
  for (uint32_t i = 0; i < 20; ++i) ASSERT_EQ(PatternWord(&buf[i * 512]), 100 + i);
}

TEST_F(Win9xPhysicalTest, PromptAnswersAndResetBeforeRetry) {
  struct Case {
    TModalResult answer;
    int faultTimes;
    bool result;
    uint32_t resets;
  } cases[] = {
      {TModalResult::Abort, -1, false, 0},
      {TModalResult::Retry, 1, true, 1},
      {TModalResult::Ignore, -1, true, 0},
  };
  for (const auto& c : cases) {
    platform::ClearReadFaults();
    platform::InjectReadFault(Image, 7, c.faultTimes);
    platform::DriverStats() = {};
    HostScript.Boxes.clear();
    HostScript.Answer(c.answer);
    std::vector<uint8_t> buf(4 * 512, 0xAA);
    EXPECT_EQ(ReadPhysicalSectors(128, 5, 4, true, buf.data()), c.result);
    ASSERT_EQ(HostScript.Boxes.size(), 1u);
    // The box names the first sector of the request, not the failing one.
    EXPECT_EQ(HostScript.Boxes[0].Text,
              "Error reading sector, \r\ndrv:128 LBA:5 blocks:4\r\n\r\n Abort, Retry or Ignore?");
    EXPECT_EQ(HostScript.Boxes[0].Caption, "ExtendedRead error");
    EXPECT_EQ(platform::DriverStats().Resets, c.resets);
    if (c.result) {
      EXPECT_EQ(PatternWord(&buf[3 * 512]), 8u);  // Ignore on the middle sector goes on
      const bool zeros = std::count(buf.begin() + 2 * 512, buf.begin() + 3 * 512, 0) == 512;
      EXPECT_EQ(zeros, c.answer == TModalResult::Ignore);
    }
  }
}

TEST_F(Win9xPhysicalTest, SwitchesAndGeometry) {
  Add(PatternImage("floppy.img", 2880), {.FloppyDrive = true});
  TDiskGeometry g;
  ASSERT_TRUE(GetPhysicalGeometry(128, g));
  EXPECT_EQ(g.MediaKind, 3);
  EXPECT_EQ(g.TotalSectors, 400u);  // from the 64-bit total, not the product
  EXPECT_EQ(g.BytesPerSector, 512u);
  ASSERT_TRUE(GetPhysicalGeometry(0, g));  // BIOS function 08h
  EXPECT_EQ(g.MediaKind, 1);
  EXPECT_EQ(g.Cylinders, 80u);
  EXPECT_EQ(g.Heads, 2u);
  EXPECT_EQ(g.SectorsPerTrack, 18u);
  EXPECT_EQ(g.TotalSectors, 2880u);

  Int13ExtEnabled = false;
  std::vector<uint8_t> buf(512);
  EXPECT_FALSE(ReadPhysicalSectors(128, 0, 1, true, buf.data()));
  EXPECT_FALSE(ReadPhysicalSectors(0, 0, 1, true, buf.data()));  // floppies too
  EXPECT_FALSE(GetPhysicalGeometry(128, g));
  EXPECT_TRUE(GetPhysicalGeometry(0, g));  // INT 13h still answers
  EXPECT_EQ(platform::DriverStats().ExtReads, 0u);
  EXPECT_TRUE(HostScript.Boxes.empty());
  Int13Enabled = false;
  EXPECT_FALSE(GetPhysicalGeometry(0, g));
}

TEST_F(PhysicalTest, DiskBeyondTwoTerabytes) {
  // A sparse image of 2^32 + 100 sectors: the 9x parameters keep the low 32
  // bits of the total, the native path clamps to the largest sector count.
  const std::string big = Dir + "/big.img";
  const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const bool sized = ::ftruncate(fd, static_cast<off_t>((1ull << 32) + 100) * 512) == 0;
  ::close(fd);
  if (!sized) GTEST_SKIP() << "the temporary file system cannot hold a 2 TiB sparse file";
  Add(big);
  TDiskGeometry g;
  ASSERT_TRUE(GetPhysicalGeometry(129, g));
  EXPECT_EQ(g.TotalSectors, 0xFFFFFFFFu);
  StartDiskAccess(true);
  ASSERT_TRUE(GetPhysicalGeometry(129, g));
  EXPECT_EQ(g.TotalSectors, 100u);
  std::vector<uint8_t> buf(512, 0xAA);
  EXPECT_TRUE(ReadPhysicalSectors(129, 0xFFFFFFFFu, 1, false, buf.data()));  // the last 32-bit sector
  EXPECT_EQ(std::count(buf.begin(), buf.end(), 0), 512);
}

TEST_F(Win9xPhysicalTest, DriverThatFailsToLoadIsReportedAndReadsFail) {
  platform::SetDriverLoadFails("\\\\.\\INT13EXT.VXD", true);
  StartDiskAccess(true);
  ASSERT_EQ(HostScript.Boxes.size(), 1u);
  EXPECT_EQ(HostScript.Boxes[0].Text, "Error loading \"INT13EXT.VXD\"");
  EXPECT_EQ(HostScript.Boxes[0].Caption, "Error");
  EXPECT_EQ(HostScript.Boxes[0].Buttons, TMsgButtons::OK);
  std::vector<uint8_t> buf(512);
  EXPECT_FALSE(ReadPhysicalSectors(128, 0, 1, false, buf.data()));
  TDiskGeometry g;
  EXPECT_FALSE(GetPhysicalGeometry(128, g));
}

}  // namespace
}  // namespace storagetest
