// Names of directory entries: short names through the OEM code page, long
// names from UTF-16, and the display of the deleted-entry marker.
#include <iconv.h>

#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "fatfs/diskfs.h"
#include "foundation/helpers.h"
#include "foundation/options.h"

namespace pelmore {

namespace {

using TCodeTable = std::array<uint16_t, 128>;

constexpr TCodeTable kCP437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr TCodeTable kCP850 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The upper half of another code page, from the C library's converters; built
// once per code page. A code page the library does not know reads as 437.
const TCodeTable& LibraryTable(uint32_t codePage) {
  static std::mutex guard;
  static std::map<uint32_t, TCodeTable> tables;
  std::lock_guard<std::mutex> lock(guard);
  auto found = tables.find(codePage);
  if (found != tables.end()) return found->second;
  TCodeTable table = kCP437;
  const std::string from = "CP" + std::to_string(codePage);
  iconv_t cd = iconv_open("UTF-32LE", from.c_str());
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    for (int i = 0; i < 128; ++i) {
      char in = static_cast<char>(0x80 + i);
      uint8_t out[8] = {};
      char* inp = &in;
      size_t inLeft = 1;
      char* outp = reinterpret_cast<char*>(out);
      size_t outLeft = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) &&
          sizeof out - outLeft == 4) {
        const uint32_t cp = out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<uint32_t>(out[3]) << 24);
        table[i] = cp < 0x10000 ? static_cast<uint16_t>(cp) : 0xFFFD;
      } else {
        table[i] = 0xFFFD;
      }
    }
    iconv_close(cd);
  }
  return tables.emplace(codePage, table).first->second;
}

const TCodeTable& OemTable() {
  const uint32_t codePage = AppOptions().OemCodePage;
  if (codePage == 437) return kCP437;
  if (codePage == 850) return kCP850;
  return LibraryTable(codePage);
}

void AppendOem(std::string& out, uint8_t byte, const TCodeTable& table) {
  if (byte < 0x80)
    out += static_cast<char>(byte);
  else
    AppendUtf8(out, table[byte - 0x80]);
}

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string OemToUtf8(std::string_view bytes) {
  const TCodeTable& table = OemTable();
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) AppendOem(out, static_cast<uint8_t>(c), table);
  return out;
}

std::string Utf16ToUtf8(std::span<const uint16_t> units) {
  std::string out;
  for (size_t i = 0; i < units.size() && units[i] != 0; ++i) {
    const uint32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

std::string ShortEntryName(const TDirRecord& record) {
  const TCodeTable& table = OemTable();
  const bool lowerBase = (record[0x0C] & 0x08) != 0;
  const bool lowerExt = (record[0x0C] & 0x10) != 0;
  auto append = [&](std::string& out, size_t i, bool lower) {
    uint8_t c = record[i];
    if (c == ' ') return;
    if (i == 0 && c == 0xE5) {
      out += static_cast<char>(0xE5);  // the deleted marker, shown by FixDeletedName
      return;
    }
    if (i == 0 && c == 0x05) c = 0xE5;  // a real first character 0xE5 is stored as 0x05
    if (lower && c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + ('a' - 'A'));
    AppendOem(out, c, table);
  };
  std::string name;
  for (size_t i = 0; i < 8; ++i) append(name, i, lowerBase);
  std::string ext;
  for (size_t i = 8; i < 11; ++i) append(ext, i, lowerExt);
  if (!ext.empty()) name += "." + ext;
  return name;
}

std::string FixDeletedName(const std::string& name) {
  for (size_t i = 0; i < name.size(); ++i) {
    if (static_cast<uint8_t>(name[i]) != 0xE5) continue;
    // 0xE5 also leads a three-byte UTF-8 character (U+5000..U+5FFF); that is a
    // letter of a long name, not the marker.
    if (i + 2 < name.size() && IsContinuation(static_cast<uint8_t>(name[i + 1])) &&
        IsContinuation(static_cast<uint8_t>(name[i + 2]))) {
      i += 2;
      continue;
    }
    const TOptions& options = AppOptions();
    const std::string& text =
        options.DeletedUseMultiByte ? options.DeletedCharMultibyte : options.DeletedCharAnsi;
    return name.substr(0, i) + text + name.substr(i + 1);
  }
  return name;
}

uint32_t RecordCluster(const TDirRecord& record) {
  return (static_cast<uint32_t>(record[0x15]) << 24) | (static_cast<uint32_t>(record[0x14]) << 16) |
         (static_cast<uint32_t>(record[0x1B]) << 8) | record[0x1A];
}

}  // namespace pelmore
