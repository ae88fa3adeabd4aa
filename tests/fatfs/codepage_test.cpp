// Short names through the code page of the settings, and the code page a
// volume's own long names point to.
#include <gtest/gtest.h>

#include "fatfs/diskfs.h"
#include "fixtures/fatimg.h"
#include "foundation/debuglog.h"
#include "foundation/options.h"
#include "memdrive.h"

using namespace pelmore;
using fatfs_test::TMemDrive;

namespace {

struct OptionsGuard {
  TOptions saved = AppOptions();
  ~OptionsGuard() { AppOptions() = saved; }
};

TDirRecord ShortRecord(std::string_view name11, uint8_t caseBits = 0) {
  TDirRecord r{};
  std::copy(name11.begin(), name11.end(), r.begin());
  r[0x0B] = kAttrArchive;
  r[0x0C] = caseBits;
  return r;
}

}  // namespace

TEST(CodePage, ShortNamesInEachCodePage) {
  OptionsGuard guard;
  struct Case {
    uint32_t codePage;
    std::string_view name11;
    uint8_t caseBits;
    std::string expected;
  };
  const Case cases[] = {
      {437, "CAF\x90    TXT", 0, "CAFÉ.TXT"},
      {850, "\xD4T\x90     TXT", 0, "ÈTÉ.TXT"},
      {852, "\xAC" "ESKY   TXT", 0, "ČESKY.TXT"},
      {866, "\x8F\x90\x88\x8C\x85\x90  TXT", 0, "ПРИМЕР.TXT"},
      {936, "\xD6\xD0\xCE\xC4    TXT", 0, "中文.TXT"},
      {950, "\xA4\xA4\xA4\xE5    TXT", 0, "中文.TXT"},
      {932, "\x93\xFA\x96\x7B    TXT", 0, "日本.TXT"},
      // The case bits lower letters, never the trail byte (here 'A') of a double-byte character.
      {932, "\x83\x41X     TXT", 0x18, "アx.txt"},
      // A leading 0x05 stands for 0xE5, a lead byte in 936.
      {936, "\x05\xA3" "1     TXT", 0, "澹1.TXT"},
  };
  for (const Case& c : cases) {
    AppOptions().OemCodePage = 437;
    EXPECT_EQ(ShortEntryName(ShortRecord(c.name11, c.caseBits), c.codePage), c.expected) << c.codePage;
    AppOptions().OemCodePage = c.codePage;
    EXPECT_EQ(ShortEntryName(ShortRecord(c.name11, c.caseBits)), c.expected) << c.codePage;
    EXPECT_TRUE(IsKnownCodePage(c.codePage));
  }
  // A deleted double-byte name keeps its marker; without its lead byte the rest
  // pairs up anew and a byte left alone reads as U+FFFD.
  EXPECT_EQ(ShortEntryName(ShortRecord("\xE5\xD0\xCE\xC4    TXT"), 936), "\xE5形\xEF\xBF\xBD.TXT");
  EXPECT_FALSE(IsKnownCodePage(12345));
}

// Chinese Windows writes short names in 936: where the long names agree with
// their aliases only there, the volume is read in 936 whatever the setting.
TEST(CodePage, VolumeTakesTheCodePageItsLongNamesAgreeWith) {
  OptionsGuard guard;
  AppOptions().OemCodePage = 437;
  fatimg::VolumeParams volParams;
  volParams.type = fatimg::FatType::Fat16;
  volParams.clusterCount = 5000;
  fatimg::Volume vol(volParams);
  fatimg::FileOptions aliased;
  aliased.shortName = "\xD6\xD0\xCE\xC4\xCE\xC4~1.TXT";
  vol.AddFile("/中文文件名很长.txt", "long", aliased);
  fatimg::FileOptions shortOnly;
  shortOnly.shortName = "\xD6\xD0\xCE\xC4.TXT";
  shortOnly.longName = fatimg::LongName::Never;
  vol.AddFile("/SHORT.TXT", "short", shortOnly);
  AppDebugBox().Clear();
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  EXPECT_EQ(fatfs_test::ListNames(fatfs_test::Root(drive), false),
            (std::vector<std::string>{"中文文件名很长.txt", "中文.TXT"}));
  EXPECT_EQ(drive.ShortNameCodePage(), 936u);
  EXPECT_TRUE(fatfs_test::LogHas(fatfs_test::TakeLog(), "code page 936"));

  // A volume whose aliases agree with the setting keeps it.
  AppOptions().OemCodePage = 936;
  TMemDrive same(vol);
  ASSERT_TRUE(same.Open(true));
  EXPECT_EQ(same.ShortNameCodePage(), 936u);
  AppOptions().OemCodePage = 850;
  fatimg::Volume latin(volParams);
  fatimg::FileOptions latinAlias;
  latinAlias.shortName = "CAF\x90~1.TXT";
  latin.AddFile("/Café au lait.txt", "x", latinAlias);
  TMemDrive western(latin);
  ASSERT_TRUE(western.Open(true));
  EXPECT_EQ(western.ShortNameCodePage(), 850u);
}
