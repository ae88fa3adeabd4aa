// Small stateless helpers shared by every layer: formatting of FAT stamps,
// numbers and hex bytes, wildcard matching, line reading, path shortening,
// bounded little-endian readers and a few thin system queries.
#pragma once

#include <cstddef>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace pelmore {

// Longest string most helpers produce; longer results are cut here.
inline constexpr size_t kShortStringMax = 255;

// "DD.MM.YYYY hh:mm" from the packed FAT time and date (seconds are not shown).
std::string FormatFATDateTime(uint16_t time, uint16_t date);

// Low byte of each 16-bit code until a 0 code, `max` codes, or the end of the span.
std::string NarrowChars(std::span<const uint16_t> chars, uint8_t max);

// Pattern match with a one-character wildcard `any` and a run wildcard `run`;
// without caseSensitive only a-z and A-Z compare equal across case.
bool MatchWildcard(std::string_view name, std::string_view pattern, char any = '?',
                   bool caseSensitive = false, char run = '*');

std::string UIntToDecimal(uint32_t value);
std::string ByteToHex(uint8_t value);   // two upper-case digits
std::string WordToHex(uint16_t value);  // four upper-case digits

// True when `data` begins with the characters of `text` (an empty text always).
bool StartsWithBytes(std::span<const uint8_t> data, std::string_view text);

// Positions 0..n-1 at which the blocks differ; n is limited to the shorter block.
uint32_t CountByteDifferences(std::span<const uint8_t> a, std::span<const uint8_t> b, size_t n);

// Characters from `pos` up to the next CR LF pair (exclusive) or `end`; moves
// `pos` past the CR LF unless `end` stopped it. A lone CR or LF is text.
std::string ReadLine(const char*& pos, const char* end);
std::string ReadLine(const uint8_t*& pos, const uint8_t* end);

// Cuts the middle out of a path longer than `max`: head up to the first
// separator, "...", then the tail from a later separator. "\\" and "/" both
// separate.
std::string ShortenPath(std::string_view path, size_t max);

// True unless the run reads through the emulated 9x drivers (--win9x).
bool IsWindowsNT();
void SetWin9xMode(bool win9x);

// File-type description from the front end's type database; without one
// installed there is no answer (false).
using TShellTypeNamePort =
    std::function<bool(const std::string& name, uint32_t attributes, std::string& typeName)>;
void SetShellTypeNamePort(TShellTypeNamePort port);
bool GetShellTypeName(const std::string& name, uint32_t attributes, std::string& typeName);
inline constexpr uint32_t kShellAttrDirectory = 16;
inline constexpr uint32_t kShellAttrNormal = 128;

// Rounds to the nearest integer, halves to even (2.5 -> 2, 3.5 -> 4).
int64_t RoundHalfEven(double value);

// The user's number format. Taken from the environment's locale on first use;
// a front end (or a test) may set it explicitly.
struct TNumberFormat {
  std::string DecimalSeparator = ".";
  std::string ThousandSeparator = ",";
};
const TNumberFormat& NumberFormat();
void SetNumberFormat(const TNumberFormat& format);
void ResetNumberFormat();  // back to the locale's

// "%f": two decimals with the user's decimal separator.
std::string FormatFloat2(double value);
// "%n": two decimals with thousands separators.
std::string FormatThousands2(double value);

// Lenient whole-number reading of a text box: leading blanks, a sign, decimal
// digits or hex after "$", "x" or "0x"; stops at the first other character;
// nothing numeric gives 0. Kept in 32 bits (wraps like the original field).
int32_t ParseLenientInt(std::string_view text);

// Strict tests: the whole text (after leading blanks) is one number that fits.
bool TryParseInt32(std::string_view text, int32_t& value);
// Sector and cluster numbers: no sign, 0..4294967295.
bool TryParseUInt32(std::string_view text, uint32_t& value);

// --- Bounded little-endian access -------------------------------------------
// A field outside the span reads as 0; callers validate with InSpan first
// where a missing field matters.

inline constexpr bool InSpan(std::span<const uint8_t> data, size_t offset, size_t length) {
  return offset <= data.size() && data.size() - offset >= length;
}

inline uint8_t LoadLE8(std::span<const uint8_t> data, size_t offset) {
  return offset < data.size() ? data[offset] : 0;
}

inline uint16_t LoadLE16(std::span<const uint8_t> data, size_t offset) {
  if (!InSpan(data, offset, 2)) return 0;
  uint8_t b[2];
  std::memcpy(b, data.data() + offset, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t LoadLE32(std::span<const uint8_t> data, size_t offset) {
  if (!InSpan(data, offset, 4)) return 0;
  uint8_t b[4];
  std::memcpy(b, data.data() + offset, 4);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// Writers for building sectors in memory (tests, rebuilt boot sectors); a
// field outside the span is not written.
inline void StoreLE16(std::span<uint8_t> data, size_t offset, uint16_t value) {
  if (offset > data.size() || data.size() - offset < 2) return;
  data[offset] = static_cast<uint8_t>(value);
  data[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline void StoreLE32(std::span<uint8_t> data, size_t offset, uint32_t value) {
  if (offset > data.size() || data.size() - offset < 4) return;
  for (int i = 0; i < 4; ++i) data[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The same fields at a pointer, for fixed-size packets and hot loops whose
// bounds the caller has checked for the whole record.
inline uint16_t LoadLE16(const uint8_t* p) {
  uint8_t b[2];
  std::memcpy(b, p, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t LoadLE32(const uint8_t* p) {
  uint8_t b[4];
  std::memcpy(b, p, 4);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

inline void StoreLE16(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

inline void StoreLE32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A value loaded in native order from little-endian bytes (bulk copies of FAT
// entries), turned into its number.
inline uint16_t FromLE16(uint16_t v) {
  if constexpr (std::endian::native == std::endian::little) return v;
  return static_cast<uint16_t>((v >> 8) | (v << 8));
}

inline uint32_t FromLE32(uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) return v;
  return __builtin_bswap32(v);
}

}  // namespace pelmore
