// Names of directory entries: short names through the OEM code page, long
// names from UTF-16, and the display of the deleted-entry marker.
#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "fatfs/diskfs.h"
#include "foundation/debuglog.h"
#include "foundation/helpers.h"
#include "foundation/options.h"

namespace pelmore {

namespace {

using TCodeTable = std::array<uint16_t, 128>;

// Code points of bytes 0x80 to 0xFF, stored at index byte minus 0x80. AppendOem copies bytes below
// 0x80 unchanged, so they have no entry.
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

// Laid out like kCP437; OemTable returns these two tables without asking the C library.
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

// Encodes one code point as one to four UTF-8 bytes, chosen by its range; for example 0xE9 is
// below 0x800 and gives 0xC3 0xA9.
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

void AppendOem(std::string& out, uint8_t byte, const TCodeTable& table) {
  if (byte < 0x80)
    out += static_cast<char>(byte);
  else
    AppendUtf8(out, table[byte - 0x80]);
}

// The upper half of another code page, from the C library's converters; built
// once per code page. A code page the library does not know reads as 437.
const TCodeTable& LibraryTable(uint32_t codePage) {
  // Static and locked, so concurrent callers build a code page's table only once. The returned
  // reference stays valid after the lock drops, because std::map never moves its elements and
  // nothing here erases them.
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
      // Resetting before each byte keeps a shift state left by the previous byte from changing how
      // this one reads.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // A byte is accepted only when it yields exactly one four-byte code point. Anything else
      // becomes U+FFFD, as does a code point above 0xFFFF, which a 16-bit entry cannot hold.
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

const TCodeTable& OemTable(uint32_t codePage) {
  // The two built-in tables skip the library and its lock.
  if (codePage == 437) return kCP437;
  if (codePage == 850) return kCP850;
  return LibraryTable(codePage);
}


// Code pages whose characters take one or two bytes.
bool IsDoubleByte(uint32_t codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

// Bytes of a double-byte code page as UTF-8 through the C library; a byte that
// starts no character becomes U+FFFD and the rest goes on.
std::string DoubleByteToUtf8(std::string_view bytes, uint32_t codePage) {
  // One converter per code page, kept for the life of the program.
  struct TConverters {
    // A failed iconv_open is stored too, as -1, so a code page the library lacks is tried only
    // once. The destructor closes only the real handles, at program exit.
    std::map<uint32_t, iconv_t> Open;
    ~TConverters() {
      for (auto& [page, cd] : Open) {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
      }
    }
  };
  static std::mutex guard;
  static TConverters converters;
  std::lock_guard<std::mutex> lock(guard);
  auto found = converters.Open.find(codePage);
  if (found == converters.Open.end()) {
    found = converters.Open.emplace(codePage, iconv_open("UTF-8", ("CP" + std::to_string(codePage)).c_str())).first;
  }
  iconv_t cd = found->second;
  std::string out;
  // Without a converter, each byte is read through the 437 table as one character.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (char c : bytes) AppendOem(out, static_cast<uint8_t>(c), kCP437);
    return out;
  }
  // The converter is shared across calls, so its state is reset first. The input is copied because
  // iconv takes a non-const char pointer.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string in(bytes);
  char* inp = in.data();
  size_t inLeft = in.size();
  char buffer[64];
  // The 64-byte buffer's output is appended after every call. E2BIG only means the buffer filled,
  // so the loop continues. Any other failure, an invalid or incomplete sequence, yields U+FFFD,
  // skips one input byte and resets the state.
  while (inLeft > 0) {
    char* outp = buffer;
    size_t outLeft = sizeof buffer;
    const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    out.append(buffer, static_cast<size_t>(outp - buffer));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      AppendUtf8(out, 0xFFFD);
      ++inp;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

std::string DecodeOem(std::string_view bytes, uint32_t codePage) {
  bool ascii = true;
  for (char c : bytes) ascii = ascii && static_cast<uint8_t>(c) < 0x80;
  // Pure ASCII comes back unchanged whatever the code page, with no table or converter used.
  if (ascii) return std::string(bytes);
  if (IsDoubleByte(codePage)) return DoubleByteToUtf8(bytes, codePage);
  const TCodeTable& table = OemTable(codePage);
  std::string out;
  for (char c : bytes) AppendOem(out, static_cast<uint8_t>(c), table);
  return out;
}


bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string OemToUtf8(std::string_view bytes) { return DecodeOem(bytes, AppOptions().OemCodePage); }

// Zero stands for the code page set in the options.
std::string OemToUtf8(std::string_view bytes, uint32_t codePage) {
  return DecodeOem(bytes, codePage != 0 ? codePage : AppOptions().OemCodePage);
}

// 437 and 850 are known through the built-in tables. Any other code page counts as known when the
// C library can open a converter for it, and that converter is closed at once.
bool IsKnownCodePage(uint32_t codePage) {
  if (codePage == 437 || codePage == 850) return true;
  iconv_t cd = iconv_open("UTF-8", ("CP" + std::to_string(codePage)).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

// Stops at the first zero unit. A high surrogate followed by a low one joins into one code point:
// 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner
// becomes U+FFFD.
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

std::string ShortEntryName(const TDirRecord& record) { return ShortEntryName(record, 0); }

// Bits 0x08 and 0x10 of byte 0x0C ask for a lower-case base and extension. Bytes 0 to 7 are the
// base and bytes 8 to 10 the extension; "README  TXT" with byte 0x0C set to 0x18 reads
// "readme.txt".
std::string ShortEntryName(const TDirRecord& record, uint32_t codePage) {
  if (codePage == 0) codePage = AppOptions().OemCodePage;
  const bool lowerBase = (record[0x0C] & 0x08) != 0;
  const bool lowerExt = (record[0x0C] & 0x10) != 0;
  // The bytes of one part without its padding; the case bits apply to the
  // decoded letters (a trail byte of a double-byte character is no letter).
  auto part = [&](size_t from, size_t to, bool lower) {
    std::string raw;
    std::string marker;
    for (size_t i = from; i < to; ++i) {
      uint8_t c = record[i];
      // The marker is kept apart and undecoded so FixDeletedName can still find it, and it is
      // placed before the decoded text.
      if (i == 0 && c == 0xE5) {
        marker = std::string(1, static_cast<char>(0xE5));  // the deleted marker, shown by FixDeletedName
        continue;
      }
      if (i == 0 && c == 0x05) c = 0xE5;  // a real first character 0xE5 is stored as 0x05
      raw += static_cast<char>(c);
    }
    while (!raw.empty() && raw.back() == ' ') raw.pop_back();
    std::string text = DecodeOem(raw, codePage);
    if (lower) {
      // Only ASCII letters change; every byte of a multi-byte UTF-8 character is 0x80 or above and
      // is left alone.
      for (char& ch : text) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + ('a' - 'A'));
      }
    }
    return marker + text;
  };
  std::string name = part(0, 8, lowerBase);
  const std::string ext = part(8, 11, lowerExt);
  if (!ext.empty()) name += "." + ext;
  return name;
}

// Replaces only the first marker byte with the text from the options (multi-byte or ANSI, as
// DeletedUseMultiByte chooses). A name without a marker comes back unchanged.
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

// The high 16 bits come from bytes 0x14..0x15 and the low 16 bits from 0x1A..0x1B, each
// little-endian. Bytes 0x15, 0x14, 0x1B, 0x1A holding 00, 01, 02, 03 give 0x00010203.
uint32_t RecordCluster(const TDirRecord& record) {
  return (static_cast<uint32_t>(record[0x15]) << 24) | (static_cast<uint32_t>(record[0x14]) << 16) |
         (static_cast<uint32_t>(record[0x1B]) << 8) | record[0x1A];
}

namespace {

// Code points of UTF-8 text, upper-cased where short names are: Latin, Greek
// and Cyrillic letters; other characters have no case.
std::u32string UpperCodePoints(const std::string& text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<uint8_t>(text[i]);
    uint32_t cp = b;
    size_t n = 1;
    // A lead byte without enough bytes after it is taken as one code point of its own value.
    if (b >= 0xF0 && i + 3 < text.size()) {
      cp = ((b & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) | (text[i + 3] & 0x3Fu);
      n = 4;
    } else if (b >= 0xE0 && i + 2 < text.size()) {
      cp = ((b & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
      n = 3;
    } else if (b >= 0xC0 && i + 1 < text.size()) {
      cp = ((b & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
      n = 2;
    }
    i += n;
    // Fixed offsets do the upper-casing. a..z, 0xE0..0xFE except 0xF7, 0x3B1..0x3C9 except 0x3C2,
    // and 0x430..0x44F move down 0x20. 0x450..0x45F moves down 0x50. An odd code point in
    // 0x100..0x17F moves to the even one below it.
    if ((cp >= 'a' && cp <= 'z') || (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) || (cp >= 0x3B1 && cp <= 0x3C9 && cp != 0x3C2) ||
        (cp >= 0x430 && cp <= 0x44F))
      cp -= 0x20;
    else if (cp >= 0x450 && cp <= 0x45F)
      cp -= 0x50;
    else if (cp >= 0x100 && cp <= 0x17F && (cp & 1))
      cp -= 1;
    out.push_back(cp);
  }
  return out;
}

// Whether the short alias, read in codePage, could have been made from the long
// name: its base without a "~N" tail starts the long name (spaces and dots
// dropped, as the alias generator drops them).
bool AliasAgrees(const std::string& longName, const TDirRecord& record, uint32_t codePage) {
  // Worked case: long name "My Document.txt" with alias "MYDOCU~1.TXT". The base "MYDOCU~1" is cut
  // at the tilde to "MYDOCU". The long name drops its last extension, is upper-cased and loses its
  // space to become "MYDOCUMENT", which starts with "MYDOCU", so the alias agrees. An empty base
  // never agrees.
  std::string alias = ShortEntryName(record, codePage);
  const size_t dot = alias.find('.');
  std::u32string base = UpperCodePoints(alias.substr(0, dot));
  const size_t tilde = base.rfind(U'~');
  if (tilde != std::u32string::npos) base.resize(tilde);
  std::u32string full;
  for (char32_t c : UpperCodePoints(longName.substr(0, longName.rfind('.')))) {
    if (c != U' ' && c != U'.') full.push_back(c);
  }
  return !base.empty() && full.compare(0, base.size(), base) == 0;
}

// Any byte of 0x80 or above among the eleven name bytes counts, except a first byte of 0xE5, the
// deleted marker.
bool HasHighBytes(const TDirRecord& record) {
  for (size_t i = 0; i < 11; ++i) {
    if (record[i] >= 0x80 && !(i == 0 && record[i] == 0xE5)) return true;
  }
  return false;
}

}  // namespace

// The choice is made on first use. A CodePage of zero means no better code page was found, so the
// setting applies.
uint32_t TFATdrive::ShortNameCodePage() {
  if (!CodePageChecked) ChooseCodePage();
  return CodePage != 0 ? CodePage : AppOptions().OemCodePage;
}

void TFATdrive::ChooseCodePage() {
  // Marked as checked first, so the sampling runs only once even when it returns early below.
  CodePageChecked = true;
  CodePage = 0;
  const uint32_t setting = AppOptions().OemCodePage;
  // Pairs of a long name and its short alias with bytes above 0x7F, from the
  // root and the folders just below it.
  std::vector<std::pair<std::string, TDirRecord>> pairs;
  std::vector<uint32_t> folders;
  // Caps on sampled pairs, collected folders and read entries bound how much is read.
  constexpr size_t kMaxPairs = 32;
  constexpr size_t kMaxFolders = 64;
  constexpr size_t kMaxEntries = 4096;
  size_t entries = 0;
  auto sample = [&](uint32_t cluster, int32_t sector, bool collectFolders) {
    TWalkPos pos = StartOfFolder(cluster, sector);
    std::string name;
    TDirRecord record{};
    while (pairs.size() < kMaxPairs && entries < kMaxEntries && GetNextEntry(pos, name, record, false)) {
      ++entries;
      const uint32_t first = RecordCluster(record);
      // Folders are queued only while reading the root, and only directory entries with a valid
      // first cluster and a name not starting with '.' qualify.
      if (collectFolders && (record[0x0B] & kAttrDirectory) && folders.size() < kMaxFolders && IsValidCluster(first) &&
          record[0] != '.')
        folders.push_back(first);
      // A pair is kept only when the alias has high bytes, the entry's name differs from the alias
      // read in the setting's code page, and the name has no '~' that would match an alias tail.
      if (HasHighBytes(record) && name != ShortEntryName(record, setting) && name.find('~') == std::string::npos)
        pairs.emplace_back(name, record);
    }
  };
  // With neither a root cluster nor a root sector there is nothing to sample, and CodePage stays
  // zero.
  if (RootCluster == 0 && RootDirSector == 0) return;
  sample(RootCluster, RootCluster != 0 ? 0 : RootDirSector, true);
  for (uint32_t folder : folders) {
    if (pairs.size() >= kMaxPairs || entries >= kMaxEntries) break;
    sample(folder, 0, false);
  }
  if (pairs.empty()) return;
  auto votes = [&](uint32_t codePage) {
    size_t n = 0;
    for (const auto& [name, record] : pairs) n += AliasAgrees(name, record, codePage) ? 1 : 0;
    return n;
  };
  const size_t own = votes(setting);
  uint32_t best = setting;
  size_t bestVotes = own;
  // A candidate replaces the best only with strictly more agreements, so a tie keeps the setting
  // or the earlier candidate. Code pages the library cannot open are skipped.
  for (uint32_t candidate : {437u, 850u, 852u, 866u, 936u, 950u, 932u, 949u, 1252u}) {
    if (candidate == setting || !IsKnownCodePage(candidate)) continue;
    const size_t n = votes(candidate);
    if (n > bestVotes) {
      best = candidate;
      bestVotes = n;
    }
  }
  // When the setting wins, CodePage stays zero and nothing is logged.
  if (best == setting) return;
  CodePage = best;
  LogMessage("short names of this volume are read in code page " + std::to_string(best) + ": " +
                 std::to_string(bestVotes) + " of " + std::to_string(pairs.size()) +
                 " long names agree with their short aliases in it, " + std::to_string(own) + " in code page " +
                 std::to_string(setting),
             1);
}

}  // namespace pelmore
