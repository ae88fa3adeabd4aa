/*
 * Checks that EscapeTSVField writes tabs, newlines, backslashes, control bytes and NUL as
 * backslash escapes while UTF-8 passes unchanged, and that UnescapeTSVField restores each name and
 * refuses malformed escapes. It also checks that FormatIsoDateTime prints packed FAT time and date
 * words, or a dash when a field is out of range.
 */
#include "foundation/tsvtext.h"

#include <gtest/gtest.h>

namespace pelmore {
namespace {

TEST(TSVText, EscapedNamesStayOnOneFieldAndRoundTrip) {
  struct {
    std::string Name, Shown;
  } cases[] = {
      {"tab\there", "tab\\there"},
      {"two\nlines.txt", "two\\nlines.txt"},
      {"back\\slash", "back\\\\slash"},
      {std::string("esc\x1b[31mred\x7f", 12), "esc\\x1b[31mred\\x7f"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"bericht \xc3\xa4.txt", "bericht \xc3\xa4.txt"},  // UTF-8 passes
  };
  for (const auto& c : cases) {
    const std::string shown = EscapeTSVField(c.Name);
    EXPECT_EQ(shown, c.Shown);
    EXPECT_EQ(shown.find_first_of("\t\n\r"), std::string::npos);
    EXPECT_EQ(UnescapeTSVField(shown), c.Name);
  }
  EXPECT_EQ(UnescapeTSVField("bad\\q"), std::nullopt);
  EXPECT_EQ(UnescapeTSVField("bad\\x4"), std::nullopt);
  EXPECT_EQ(UnescapeTSVField("end\\"), std::nullopt);
}

TEST(TSVText, IsoDatesWithSecondsOrDash) {
  // Year 2023 is stored as 43 above 1980 from bit 9 up, month 8 in bits 5 to 8, and day 19 below
  // them.
  const uint16_t date = static_cast<uint16_t>(((2023 - 1980) << 9) | (8 << 5) | 19);
  // Seconds are stored halved in the low five bits, so 2 prints as 04.
  const uint16_t time = static_cast<uint16_t>((22 << 11) | (10 << 5) | 2);
  EXPECT_EQ(FormatIsoDateTime(time, date), "2023-08-19 22:10:04");
  EXPECT_EQ(FormatIsoDateTime(0, 0), "-");
  // ORing 13 into month bits holding 8 gives 13.
  EXPECT_EQ(FormatIsoDateTime(time, static_cast<uint16_t>(date | (13 << 5))), "-");  // month 13+
  EXPECT_EQ(FormatIsoDateTime(static_cast<uint16_t>(24 << 11), date), "-");
}

}  // namespace
}  // namespace pelmore
