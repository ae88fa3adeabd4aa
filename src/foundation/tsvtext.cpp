/*
 * Escapes and unescapes one field of a tab-separated row, and formats a FAT packed time and date
 * as text.
 */
#include "foundation/tsvtext.h"

#include <cstdio>

namespace pelmore {

std::string EscapeTSVField(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default:
        // Other control bytes become a backslash, x and two hex digits: 0x1B gives c>>4 = 1 and
        // c&15 = 11, so \x1b.
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  return out;
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<std::string> UnescapeTSVField(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // A backslash at the end of the text has no escape letter, which makes the whole field
    // malformed.
    if (++i >= text.size()) return std::nullopt;
    switch (text[i]) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      case 'x': {
        // i is on the x, so two more characters are needed. Upper-case digits are accepted here
        // too, though escaping writes lower case.
        if (text.size() - i < 3) return std::nullopt;
        const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

std::string FormatIsoDateTime(uint16_t time, uint16_t date) {
  // The date holds the day in bits 0-4, the month in bits 5-8 and years since 1980 in bits 9-15.
  // The time holds the hour, the minute and two-second units, so a stored 29 is second 58.
  const unsigned day = date & 31, month = (date >> 5) & 15, year = 1980 + (date >> 9);
  const unsigned second = (time & 31) * 2, minute = (time >> 5) & 63, hour = time >> 11;
  if (date == 0 || day == 0 || month == 0 || month > 12 || hour > 23 || minute > 59 || second > 59)
    return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", year, month, day, hour, minute,
                second);
  return text;
}

}  // namespace pelmore
