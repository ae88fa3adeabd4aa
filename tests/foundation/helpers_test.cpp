/*
 * Tests the foundation helpers: FAT date and time text, narrowing of 16-bit characters, wildcard
 * matching, number text, lenient and strict integer parsing, CR LF line reading, path shortening,
 * platform hooks and little-endian access kept inside a span. Most tests run a table of inputs and
 * print the failing input. Global settings (Win9x mode, the shell type-name port, number
 * separators) are changed inside a test and reset at its end, so later tests see the defaults.
 */
#include "foundation/helpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelmore {
namespace {

// The time packs hours in bits 11–15 and minutes in bits 5–10. The date packs years since 1980 in
// bits 9–15, the month in bits 5–8 and the day in bits 0–4. So 18 gives 1998, and 0xFFFF gives
// 31.15.2107 31:63.
TEST(Helpers, FormatFATDateTime) {
  struct Case {
    uint16_t time, date;
    const char* text;
  } cases[] = {
      {(14 << 11) | (14 << 5), (18 << 9) | (3 << 5) | 7, "07.03.1998 14:14"},
      {0, 0, "00.00.1980 00:00"},
      // Seconds are not shown; the largest fields still print in full.
      {0xFFFF, 0xFFFF, "31.15.2107 31:63"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFATDateTime(c.time, c.date), c.text) << c.text;
}

// Only the low byte of each code is kept: 322 = 0x142 becomes 0x42, 'B'. The walk stops at a 0 or
// at the length limit, so a limit of 1 gives "A".
TEST(Helpers, NarrowChars) {
  const std::vector<uint16_t> codes = {65, 322, 0, 67};
  EXPECT_EQ(NarrowChars(codes, 255), "AB");
  EXPECT_EQ(NarrowChars(codes, 1), "A");
  // No terminating 0: the span ends the walk.
  const std::vector<uint16_t> full = {0x41, 0x42};
  EXPECT_EQ(NarrowChars(full, 13), "AB");
}

// '?' matches one character and '*' a run; only a–z are compared without case. After the first '*'
// of a trailing run, each further '*' needs a character of its own, so "A**" does not match "A".
TEST(Helpers, MatchWildcard) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"readme.txt", "*.TXT", true},
      {"A.B", "?.*", true},
      {"AB.C", "?.*", false},
      {"", "*", true},
      {"A", "A*B", false},
      {"AxxB", "A*B", true},
      {"abc", "ABC", true},
      {"abc", "AB", false},
      {"ab", "abc", false},
      {"a.b.c", "*.c", true},
      {"a.b.c", "*b*c", true},
      {"\xE5x", "\xC5X", false},  // only a-z fold
      // Trailing runs need a character each beyond the first.
      {"A", "A*", true},
      {"A", "A**", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchWildcard(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
  }
  // With '?', true and '*' passed explicitly, "abc" no longer matches "ABC". With '%' as the first
  // argument, '%' in the pattern matches the '#' in the name.
  EXPECT_FALSE(MatchWildcard("abc", "ABC", '?', true, '*'));
  EXPECT_TRUE(MatchWildcard("a#c", "a%c", '%', true, '#'));
}

TEST(Helpers, MatchWildcardManyRunsStaysFast) {
  // Without remembering visited positions this takes exponential time.
  const std::string name(200, 'a');
  const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
  EXPECT_FALSE(MatchWildcard(name, pattern));
}

TEST(Helpers, NumbersAndHex) {
  EXPECT_EQ(UIntToDecimal(0), "0");
  // 4294967295 is the largest 32-bit unsigned value.
  EXPECT_EQ(UIntToDecimal(4294967295u), "4294967295");
  EXPECT_EQ(ByteToHex(10), "0A");
  EXPECT_EQ(ByteToHex(255), "FF");
  // 7946 is 0x1F0A.
  EXPECT_EQ(WordToHex(7946), "1F0A");
  EXPECT_EQ(WordToHex(0), "0000");
}

TEST(Helpers, BytePrefixAndDifferences) {
  const uint8_t data[] = {'R', 'I', 'F', 'F', 0};
  EXPECT_TRUE(StartsWithBytes(data, "RIFF"));
  EXPECT_TRUE(StartsWithBytes(data, ""));
  EXPECT_FALSE(StartsWithBytes(data, "RIFX"));
  // A span of 3 bytes is shorter than the prefix, so the answer is false and nothing past the span
  // is read.
  EXPECT_FALSE(StartsWithBytes(std::span<const uint8_t>(data, 3), "RIFF"));  // not past the end

  const uint8_t a[] = {1, 2, 3, 4};
  const uint8_t b[] = {1, 2, 3, 5};
  EXPECT_EQ(CountByteDifferences(a, a, 4), 0u);
  EXPECT_EQ(CountByteDifferences(a, b, 4), 1u);
  EXPECT_EQ(CountByteDifferences(a, b, 3), 0u);
  // Only up to the shorter span's length is compared, and b's first 2 bytes equal a's.
  EXPECT_EQ(CountByteDifferences(a, std::span<const uint8_t>(b, 2), 4), 0u);
}

TEST(Helpers, ReadLine) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"A\r\nB", {"A", "B"}},
      {"A\rB\nC\r\n", {"A\rB\nC"}},
      {"\r\n\r\nX", {"", "", "X"}},
      {"tail\r", {"tail\r"}},
  };
  // Only CR LF ends a line: a lone CR or LF stays in the text, as does a CR at the very end. Every
  // case must leave the position at the end.
  for (const auto& c : cases) {
    const char* pos = c.text.data();
    const char* end = pos + c.text.size();
    std::vector<std::string> got;
    while (pos < end) got.push_back(ReadLine(pos, end));
    EXPECT_EQ(got, c.lines) << c.text;
    EXPECT_EQ(pos, end);
  }
  // At the end: empty, and the position stays.
  const std::string s = "A\r\nB";
  const char* pos = s.data() + s.size();
  EXPECT_EQ(ReadLine(pos, pos), "");
  EXPECT_EQ(pos, s.data() + s.size());
  // After A CR LF the position is at B.
  pos = s.data();
  EXPECT_EQ(ReadLine(pos, s.data() + s.size()), "A");
  EXPECT_EQ(*pos, 'B');
  // Long lines are cut to 255 characters, the position still passes the line.
  const std::string longLine = std::string(300, 'x') + "\r\nY";
  pos = longLine.data();
  // 300 x's come back as 255, yet the position passes the whole line and its CR LF.
  EXPECT_EQ(ReadLine(pos, longLine.data() + longLine.size()).size(), 255u);
  EXPECT_EQ(*pos, 'Y');
}

// The first component is kept, "..." replaces the middle, and as many trailing components are kept
// as fit in max. "/.../photos/2024/img.jpg" is exactly 24 characters; with 20, "photos/" no longer
// fits, leaving "/.../2024/img.jpg".
TEST(Helpers, ShortenPath) {
  struct Case {
    const char* path;
    size_t max;
    const char* result;
  } cases[] = {
      {"C:\\Windows\\System32\\drivers\\etc\\hosts", 20, "C:\\...\\etc\\hosts"},
      {"/home/user/recovered/photos/2024/img.jpg", 24, "/.../photos/2024/img.jpg"},
      {"/home/user/recovered/photos/2024/img.jpg", 20, "/.../2024/img.jpg"},
      {"C:\\a\\b", 6, "C:\\a\\b"},                          // exactly max: unchanged
      {"averyveryverylongfilename.txt", 5, "averyveryverylongfilename.txt"},  // no separator
      {"C:\\averyveryverylongfilename.txt", 5, "C:\\averyveryverylongfilename.txt"},  // one
      // Nothing is short enough: the last separator met is used, not a final one.
      {"C:\\aaaa\\bbbb\\cccccccccc\\", 10, "C:\\...\\cccccccccc\\"},
      // Cutting would make it longer: unchanged.
      {"C:\\a\\bcdefgh", 8, "C:\\a\\bcdefgh"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortenPath(c.path, c.max), c.result) << c.path;
}

TEST(Helpers, PlatformQueries) {
  // By default the helpers report Windows NT; SetWin9xMode(true) makes them report otherwise.
  EXPECT_TRUE(IsWindowsNT());
  SetWin9xMode(true);
  EXPECT_FALSE(IsWindowsNT());
  SetWin9xMode(false);

  std::string type = "stale";
  // With no port installed the query fails and clears the stale text.
  EXPECT_FALSE(GetShellTypeName("a.txt", kShellAttrNormal, type));
  EXPECT_EQ(type, "");
  SetShellTypeNamePort([](const std::string& name, uint32_t attr, std::string& out) {
    if (attr == kShellAttrDirectory) return false;
    out = name.ends_with(".txt") ? "plain text document" : std::string(100, 'z');
    return true;
  });
  EXPECT_TRUE(GetShellTypeName("a.txt", kShellAttrNormal, type));
  EXPECT_EQ(type, "plain text document");
  EXPECT_TRUE(GetShellTypeName("a.bin", kShellAttrNormal, type));
  // The port's 100-character answer is cut to 80.
  EXPECT_EQ(type.size(), 80u);
  EXPECT_FALSE(GetShellTypeName("dir", kShellAttrDirectory, type));
  SetShellTypeNamePort(nullptr);
}

TEST(Helpers, RoundHalfEven) {
  // Exact halves go to the even neighbour (0.5 → 0, 2.5 → 2, −2.5 → −2), and other values go to
  // the nearest integer.
  const std::pair<double, int64_t> cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-2.5, -2},
                                              {2.4999, 2}, {2.5001, 3}, {-0.6, -1}};
  for (auto [v, r] : cases) EXPECT_EQ(RoundHalfEven(v), r) << v;
}

TEST(Helpers, FormatFloatWithUserSeparators) {
  SetNumberFormat({",", "."});
  // The first separator given is the decimal mark and the second the thousands mark.
  EXPECT_EQ(FormatFloat2(48.8286), "48,83");
  EXPECT_EQ(FormatThousands2(1234567.891), "1.234.567,89");
  EXPECT_EQ(FormatThousands2(-1234.5), "-1.234,50");
  SetNumberFormat({".", ","});
  EXPECT_EQ(FormatFloat2(0.9765625), "0.98");
  EXPECT_EQ(FormatFloat2(0), "0.00");
  EXPECT_EQ(FormatFloat2(0.125), "0.13");
  // −0.001 rounds to zero and is printed with no minus sign. 99.996 and 999.999 carry into a new
  // digit, and the latter gains a thousands separator.
  EXPECT_EQ(FormatFloat2(-0.001), "0.00");
  EXPECT_EQ(FormatFloat2(99.996), "100.00");
  EXPECT_EQ(FormatFloat2(1e20), "100000000000000000000.00");
  EXPECT_EQ(FormatThousands2(999.999), "1,000.00");
  EXPECT_EQ(FormatThousands2(100), "100.00");
  ResetNumberFormat();
}

TEST(Helpers, ParseLenientInt) {
  // Leading spaces and a sign are read, then digits up to the first non-digit, so "1.44" gives 1.
  // '$', "0x" or "x" switch to hex, and $168000 = 1474560. Values are kept in 32 bits, so
  // 4294967295 reads as −1.
  const std::pair<const char*, int32_t> cases[] = {
      {"1474560", 1474560}, {"1.44", 1},      {"abc", 0},          {"", 0},
      {"$168000", 1474560}, {"0x10", 16},     {"x1F", 31},         {"  -12ab", -12},
      {"+7", 7},            {"-", 0},         {"$", 0},            {"4294967295", -1},
      {"$FFFFFFFF", -1},    {"4294967296", 0},  // kept in 32 bits
  };
  for (auto [text, value] : cases) EXPECT_EQ(ParseLenientInt(text), value) << text;
}

TEST(Helpers, StrictIntegerTests) {
  struct Case {
    const char* text;
    bool ok32;
    int32_t v32;
    bool okU;
    uint32_t vU;
  } cases[] = {
      {"100000", true, 100000, true, 100000},
      {" 12", true, 12, true, 12},
      {"12 ", false, 0, false, 0},
      {"", false, 0, false, 0},
      {"1.5", false, 0, false, 0},
      {"-5", true, -5, false, 0},
      {"$10", true, 16, true, 16},
      {"2147483648", false, 0, true, 2147483648u},
      {"4294967295", false, 0, true, 4294967295u},
      {"4294967296", false, 0, false, 0},
      {"-2147483648", true, INT32_MIN, false, 0},
  };
  // Leading spaces are allowed but trailing ones are not. TryParseInt32 takes −2147483648 to
  // 2147483647, while TryParseUInt32 takes 0 to 4294967295 and rejects any minus sign.
  for (const auto& c : cases) {
    int32_t v32 = 0;
    uint32_t vU = 0;
    EXPECT_EQ(TryParseInt32(c.text, v32), c.ok32) << c.text;
    if (c.ok32) {
      EXPECT_EQ(v32, c.v32) << c.text;
    }
    EXPECT_EQ(TryParseUInt32(c.text, vU), c.okU) << c.text;
    if (c.okU) {
      EXPECT_EQ(vU, c.vU) << c.text;
    }
  }
}

TEST(Helpers, LittleEndianReadersStayInTheSpan) {
  const uint8_t bytes[] = {0x34, 0x12, 0x78, 0x56};
  EXPECT_EQ(LoadLE16(bytes, 0), 0x1234);
  EXPECT_EQ(LoadLE32(bytes, 0), 0x56781234u);
  // A read that would pass the span's end returns 0, even at offset SIZE_MAX, where offset plus
  // length would wrap around.
  EXPECT_EQ(LoadLE16(bytes, 3), 0);
  EXPECT_EQ(LoadLE32(bytes, 1), 0u);
  EXPECT_EQ(LoadLE32(bytes, SIZE_MAX), 0u);
  EXPECT_FALSE(InSpan(bytes, SIZE_MAX - 1, 4));
  uint8_t out[4] = {};
  StoreLE32(out, 0, 0xA1B2C3D4u);
  EXPECT_EQ(LoadLE32(out, 0), 0xA1B2C3D4u);
  // Index 3 still holds 0xA1, the high byte of the earlier little-endian 32-bit store.
  StoreLE16(out, 3, 0xFFFF);  // would run past the end: not written
  EXPECT_EQ(out[3], 0xA1);
}

}  // namespace
}  // namespace pelmore
