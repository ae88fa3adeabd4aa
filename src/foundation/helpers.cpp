/*
 * Shared helpers for text and numbers: two-decimal formatting with locale separators, number
 * parsing with an optional sign and hex prefix, wildcard matching, hex output, CR LF line reading
 * and path shortening. A few process-wide settings live here too: the Win9x flag, the shell
 * type-name callback, and a number format. The number format is read from the environment on first
 * use and cached until it is set or reset.
 */
#include "foundation/helpers.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <langinfo.h>
#include <locale.h>
#include <optional>
#include <vector>

namespace pelmore {

namespace {

std::string Cut(std::string s) {
  // Lines read by ReadLine are truncated to kShortStringMax characters.
  if (s.size() > kShortStringMax) s.resize(kShortStringMax);
  return s;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool g_win9x = false;
TShellTypeNamePort g_shellPort;
std::optional<TNumberFormat> g_numberFormat;

TNumberFormat LocaleNumberFormat() {
  TNumberFormat format;
  // The environment's numeric locale, without touching the process locale.
  locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return format;
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  const char* thousands = nl_langinfo_l(THOUSEP, loc);
  if (radix && *radix) format.DecimalSeparator = radix;
  // Locales without grouping (C, POSIX) still get the conventional comma.
  if (thousands && *thousands) format.ThousandSeparator = thousands;
  // The strings from nl_langinfo_l belong to loc, so they are copied into format before loc is
  // freed.
  freelocale(loc);
  return format;
}

// Two decimals, a tie in the shortest decimal form rounding away from zero
// (0.125 -> 0.13), as a user reading the number expects.
std::string FixedTwo(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
  char buf[400];
  // to_chars writes, in fixed form, the shortest decimal that reads back as the same double; 400
  // bytes hold every digit of the largest finite double.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string s(buf, res.ptr);
  std::string sign;
  if (!s.empty() && s[0] == '-') {
    sign = "-";
    s.erase(0, 1);
  }
  size_t dot = s.find('.');
  if (dot == std::string::npos) {
    s += ".";
    dot = s.size() - 1;
  }
  // The padding guarantees a third decimal to decide on: 1.005 becomes "1.005000", and its third
  // decimal 5 rounds "1.00" up to "1.01".
  s.append(3, '0');
  const bool up = s[dot + 3] >= '5';
  s.resize(dot + 3);
  if (up) {
    // Carry from the last decimal leftwards, skipping the point.
    int i = static_cast<int>(s.size()) - 1;
    for (; i >= 0; --i) {
      if (s[static_cast<size_t>(i)] == '.') continue;
      if (s[static_cast<size_t>(i)] == '9') {
        s[static_cast<size_t>(i)] = '0';
      } else {
        ++s[static_cast<size_t>(i)];
        break;
      }
    }
    // Every digit carried: 9.995 gives "9.99", the carry turns that into "0.00", and the leading 1
    // makes "10.00".
    if (i < 0) s.insert(s.begin(), '1');
  }
  if (s.find_first_not_of("0.") == std::string::npos) sign.clear();  // no "-0.00"
  sign.append(s);
  return sign;
}

// Splits "-1234.56" into sign, integer digits and decimals.
void SplitFixed(const std::string& fixed, std::string& sign, std::string& whole,
                std::string& decimals) {
  size_t start = 0;
  if (!fixed.empty() && fixed[0] == '-') {
    sign.assign(1, '-');
    start = 1;
  }
  const size_t dot = fixed.find('.');
  // Without a point, everything after the sign is the integer part and decimals stay empty, as for
  // "INF" or "NAN".
  whole = fixed.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
  decimals = dot == std::string::npos ? std::string() : fixed.substr(dot + 1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Shared front part of the number readers: blanks, sign, radix prefix.
struct TNumberStart {
  size_t Pos = 0;
  bool Negative = false;
  bool Signed = false;
  unsigned Radix = 10;
};

TNumberStart ScanNumberStart(std::string_view text) {
  TNumberStart s;
  while (s.Pos < text.size() && text[s.Pos] == ' ') ++s.Pos;
  if (s.Pos < text.size() && (text[s.Pos] == '-' || text[s.Pos] == '+')) {
    s.Negative = text[s.Pos] == '-';
    s.Signed = true;
    ++s.Pos;
  }
  if (s.Pos < text.size() && text[s.Pos] == '$') {
    s.Radix = 16;
    ++s.Pos;
  } else if (s.Pos < text.size() && (text[s.Pos] == 'x' || text[s.Pos] == 'X')) {
    s.Radix = 16;
    ++s.Pos;
  } else if (s.Pos + 1 < text.size() && text[s.Pos] == '0' &&
             (text[s.Pos + 1] == 'x' || text[s.Pos + 1] == 'X')) {
    s.Radix = 16;
    s.Pos += 2;
  }
  return s;
}

// Returns a digit only if it is valid in the radix, else -1, so 'A' ends a decimal number.
int DigitValue(char c, unsigned radix) {
  const int d = HexDigit(c);
  return (d >= 0 && static_cast<unsigned>(d) < radix) ? d : -1;
}

// Whole-text number into a 64-bit magnitude; false when anything is left over,
// nothing was read, or the magnitude passes `limit`.
bool ParseStrict(std::string_view text, uint64_t limit, TNumberStart& start, uint64_t& magnitude) {
  start = ScanNumberStart(text);
  size_t pos = start.Pos;
  magnitude = 0;
  if (pos >= text.size()) return false;
  for (; pos < text.size(); ++pos) {
    const int d = DigitValue(text[pos], start.Radix);
    if (d < 0) return false;
    magnitude = magnitude * start.Radix + static_cast<unsigned>(d);
    // Checking after each digit stops the loop before the 64-bit magnitude can overflow, given the
    // 32-bit limits passed here.
    if (magnitude > limit) return false;
  }
  return true;
}

}  // namespace

std::string FormatFATDateTime(uint16_t time, uint16_t date) {
  char buf[64];
  // In date, the day is bits 0-4, the month bits 5-8 and the year since 1980 bits 9-15. In time,
  // the hours are bits 11-15 and the minutes bits 5-10; its seconds field is not shown.
  std::snprintf(buf, sizeof buf, "%02u.%02u.%02u %02u:%02u", date & 0x1Fu, (date >> 5) & 0x0Fu,
                1980u + (date >> 9), time >> 11, (time >> 5) & 0x3Fu);
  return buf;
}

std::string NarrowChars(std::span<const uint16_t> chars, uint8_t max) {
  std::string out;
  for (size_t i = 0; i < chars.size() && i < max; ++i) {
    // Stops at the first zero unit or after max units; each unit keeps only its low byte.
    if (chars[i] == 0) break;
    out.push_back(static_cast<char>(chars[i] & 0xFF));
  }
  return out;
}

namespace {

// The matching rules recurse at every run wildcard; remembering each visited
// (pattern, name) position pair keeps a pattern of many runs from taking
// exponential time. The table is made only when a run is met.
class TWildcardMatcher {
 public:
  TWildcardMatcher(std::string_view name, std::string_view pattern, char any, bool caseSensitive,
                   char run)
      : FName(name), FPattern(pattern), FAny(any), FCase(caseSensitive), FRun(run) {}

  bool Match(size_t p, size_t n) {
    while (true) {
      if (p == FPattern.size()) return n == FName.size();
      if (FPattern[p] == FRun) return MatchRun(p + 1, n);
      if (n == FName.size() || !Same(FPattern[p], FName[n])) return false;
      ++p;
      ++n;
    }
  }

 private:
  bool Same(char p, char n) const {
    // FAny matches any one character; case folding applies only when the pattern character is an
    // ASCII letter.
    if (p == FAny || p == n) return true;
    return !FCase && ((p >= 'a' && p <= 'z') || (p >= 'A' && p <= 'Z')) &&
           UpperAscii(p) == UpperAscii(n);
  }

  // The rest after a run against the name's remainders from `n` down to its
  // last character.
  bool MatchRun(size_t rest, size_t n) {
    if (rest == FPattern.size()) return true;
    if (n == FName.size()) return false;
    // One cell per pair of name position and pattern position: -1 means unknown, 0 no match, 1
    // match.
    if (FMemo.empty()) FMemo.assign((FPattern.size() + 1) * (FName.size() + 1), -1);
    int8_t& known = FMemo[n * (FPattern.size() + 1) + rest];
    if (known >= 0) return known != 0;
    bool result = false;
    for (size_t k = n; k < FName.size() && !result; ++k) result = Match(rest, k);
    known = result ? 1 : 0;
    return result;
  }

  std::string_view FName;
  std::string_view FPattern;
  char FAny;
  bool FCase;
  char FRun;
  std::vector<int8_t> FMemo;
};

}  // namespace

bool MatchWildcard(std::string_view name, std::string_view pattern, char any, bool caseSensitive,
                   char run) {
  return TWildcardMatcher(name, pattern, any, caseSensitive, run).Match(0, 0);
}

std::string UIntToDecimal(uint32_t value) { return std::to_string(value); }

std::string ByteToHex(uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Upper-case digits, high nibble first: 0x3C gives "3C".
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

std::string WordToHex(uint16_t value) {
  // High byte first: 0x1A2B gives "1A2B".
  return ByteToHex(static_cast<uint8_t>(value >> 8)) + ByteToHex(static_cast<uint8_t>(value));
}

bool StartsWithBytes(std::span<const uint8_t> data, std::string_view text) {
  // An empty text matches any data, even empty data.
  if (text.size() > data.size()) return false;
  return std::memcmp(data.data(), text.data(), text.size()) == 0;
}

uint32_t CountByteDifferences(std::span<const uint8_t> a, std::span<const uint8_t> b, size_t n) {
  // Only the first n bytes that are present in both spans are compared.
  n = std::min({n, a.size(), b.size()});
  uint32_t count = 0;
  for (size_t i = 0; i < n; ++i) count += a[i] != b[i];
  return count;
}

std::string ReadLine(const char*& pos, const char* end) {
  const char* p = pos;
  while (p < end) {
    // Only a CR LF pair ends a line. A lone CR or LF stays inside the line, and the last line runs
    // to end.
    if (*p == '\r' && end - p >= 2 && p[1] == '\n') {
      std::string line(pos, p);
      pos = p + 2;
      // pos already points past the pair, so any text that Cut removes is dropped, not read again.
      return Cut(std::move(line));
    }
    ++p;
  }
  std::string line(pos, end);
  pos = end;
  return Cut(std::move(line));
}

std::string ReadLine(const uint8_t*& pos, const uint8_t* end) {
  const char* p = reinterpret_cast<const char*>(pos);
  std::string line = ReadLine(p, reinterpret_cast<const char*>(end));
  pos = reinterpret_cast<const uint8_t*>(p);
  return line;
}

std::string ShortenPath(std::string_view path, size_t max) {
  if (path.size() <= max) return std::string(path);
  size_t first = std::string_view::npos;
  for (size_t i = 0; i < path.size(); ++i) {
    if (IsSeparator(path[i])) {
      first = i;
      break;
    }
  }
  if (first == std::string_view::npos) return std::string(path);
  size_t chosen = std::string_view::npos;
  // A separator that ends the path is not a place to cut.
  for (size_t s = first + 1; s + 1 < path.size(); ++s) {
    if (!IsSeparator(path[s])) continue;
    chosen = s;
    // The first inner separator whose tail fits wins; if none fits, chosen ends at the last inner
    // one, the shortest cut available. Example: "C:\a\bbbbbbbb\c.txt" (19 characters) with max 12
    // passes over the separator after "a" (2 + 1 + 3 + 15 = 21) and takes the one before "c.txt"
    // (3 + 3 + 6 = 12). The result is "C:\...\c.txt".
    if (first + 1 + 3 + (path.size() - s) <= max) break;
  }
  if (chosen == std::string_view::npos) return std::string(path);
  std::string result(path.substr(0, first + 1));
  result += "...";
  result += path.substr(chosen);
  // Cutting fewer than three characters would lengthen the path.
  if (result.size() >= path.size()) return std::string(path);
  return result;
}

// Reports NT unless SetWin9xMode(true) was called.
bool IsWindowsNT() { return !g_win9x; }
void SetWin9xMode(bool win9x) { g_win9x = win9x; }

void SetShellTypeNamePort(TShellTypeNamePort port) { g_shellPort = std::move(port); }

bool GetShellTypeName(const std::string& name, uint32_t attributes, std::string& typeName) {
  // typeName is cleared first, so it is empty whenever false comes back.
  typeName.clear();
  if (!g_shellPort) return false;
  std::string answer;
  if (!g_shellPort(name, attributes, answer)) return false;
  if (answer.size() > 80) answer.resize(80);
  typeName = std::move(answer);
  return true;
}

int64_t RoundHalfEven(double value) {
  if (!std::isfinite(value)) return 0;
  const double down = std::floor(value);
  const double diff = value - down;
  double r = down;
  if (diff > 0.5) {
    r = down + 1;
  } else if (diff == 0.5) {
    // A tie goes to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 (floor -3) gives -2.
    r = std::fmod(down, 2.0) == 0 ? down : down + 1;
  }
  // Values beyond about 9.2e18 clamp to the int64 limits instead of overflowing the cast.
  if (r >= 9.2e18) return INT64_MAX;
  if (r <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(r);
}

const TNumberFormat& NumberFormat() {
  // Read once from the locale and kept until ResetNumberFormat; SetNumberFormat replaces it.
  if (!g_numberFormat) g_numberFormat = LocaleNumberFormat();
  return *g_numberFormat;
}

void SetNumberFormat(const TNumberFormat& format) { g_numberFormat = format; }
void ResetNumberFormat() { g_numberFormat.reset(); }

std::string FormatFloat2(double value) {
  std::string sign, whole, decimals;
  SplitFixed(FixedTwo(value), sign, whole, decimals);
  if (decimals.empty()) return sign + whole;
  // 1234.5 gives "1234.50" with the locale's decimal separator; only non-finite values come back
  // without decimals.
  return sign + whole + NumberFormat().DecimalSeparator + decimals;
}

std::string FormatThousands2(double value) {
  std::string sign, whole, decimals;
  SplitFixed(FixedTwo(value), sign, whole, decimals);
  if (decimals.empty()) return sign + whole;
  std::string grouped;
  const std::string& sep = NumberFormat().ThousandSeparator;
  for (size_t i = 0; i < whole.size(); ++i) {
    // A separator goes before each digit that has a multiple of three digits after it: with a
    // comma separator, "1234567" becomes "1,234,567".
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += sep;
    grouped += whole[i];
  }
  return sign + grouped + NumberFormat().DecimalSeparator + decimals;
}

int32_t ParseLenientInt(std::string_view text) {
  const TNumberStart s = ScanNumberStart(text);
  uint32_t value = 0;
  for (size_t pos = s.Pos; pos < text.size(); ++pos) {
    const int d = DigitValue(text[pos], s.Radix);
    if (d < 0) break;
    // Reading stops at the first non-digit, so "12abc" gives 12 and text with no digits gives 0.
    value = value * s.Radix + static_cast<uint32_t>(d);  // wraps in 32 bits
  }
  // Negation is done in 32 bits too, so "$FFFFFFFF" and "-1" both give -1.
  if (s.Negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

bool TryParseInt32(std::string_view text, int32_t& value) {
  TNumberStart s;
  uint64_t magnitude = 0;
  if (!ParseStrict(text, 0xFFFFFFFFull, s, magnitude)) return false;
  if (s.Radix == 10) {
    // Decimal text must fit the signed range, -2147483648 to 2147483647.
    if (magnitude > (s.Negative ? 0x80000000ull : 0x7FFFFFFFull)) return false;
    value = static_cast<int32_t>(s.Negative ? 0 - static_cast<int64_t>(magnitude)
                                            : static_cast<int64_t>(magnitude));
  } else {
    // Hex spells the 32-bit pattern ($FFFFFFFF is -1).
    const uint32_t bits = static_cast<uint32_t>(magnitude);
    // Hex may use all 32 bits, and a sign negates the pattern: "-$1" is -1 and "$80000000" is
    // INT32_MIN.
    value = static_cast<int32_t>(s.Negative ? 0u - bits : bits);
  }
  return true;
}

bool TryParseUInt32(std::string_view text, uint32_t& value) {
  TNumberStart s;
  uint64_t magnitude = 0;
  if (!ParseStrict(text, 0xFFFFFFFFull, s, magnitude)) return false;
  // "-0" passes as 0; any other negative fails.
  if (s.Negative && magnitude != 0) return false;
  value = static_cast<uint32_t>(magnitude);
  return true;
}

}  // namespace pelmore
