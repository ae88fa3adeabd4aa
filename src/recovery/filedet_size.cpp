// Sizes of carved files: each format's own structure is walked to where the
// file ends. Every length read from the data is checked against the bound
// before it is followed, and every walk moves forward, so each one ends.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "recovery/filedet.h"

namespace pelmore::filedet {

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
// A FAT file holds at most 4 GiB - 1 bytes.
constexpr uint64_t kFATFileMax = 0xFFFFFFFFull;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

// A window over the source: small structure reads come from memory, and long
// scans (entropy-coded data, text) go through it a window at a time.
class TWindow {
 public:
  TWindow(TByteSource& source, uint64_t bound) : FSource(source), FBound(bound) {}

  uint64_t Bound() const { return FBound; }

  // n bytes at offset, or nullptr when they do not lie wholly inside the bound
  // or cannot be read. n is at most kSize.
  const uint8_t* At(uint64_t offset, uint32_t n) {
    if (n > kSize || offset > FBound || FBound - offset < n) return nullptr;
    if (offset < FBase || offset - FBase > FLength || FLength - (offset - FBase) < n) {
      if (!Fill(offset, std::max(n, kStructureRead))) return nullptr;
      if (FLength < n) return nullptr;
    }
    return FData.data() + (offset - FBase);
  }

  // The first offset >= from (and < bound) where pattern begins; bound when none.
  uint64_t Find(uint64_t from, const char* pattern, uint32_t length) {
    while (from < FBound && FBound - from >= length) {
      // The window in hand serves when it holds from and a pattern's length behind it.
      const bool inWindow = from >= FBase && from - FBase < FLength && FLength - (from - FBase) >= length;
      if (!inWindow && (!Fill(from, kSize) || FLength < length)) return FBound;
      const uint8_t* base = FData.data();
      const uint8_t* end = base + FLength - (length - 1);
      for (const uint8_t* p = base + (from - FBase); p < end;) {
        p = static_cast<const uint8_t*>(std::memchr(p, static_cast<uint8_t>(pattern[0]), static_cast<size_t>(end - p)));
        if (p == nullptr) break;
        if (std::memcmp(p, pattern, length) == 0) return FBase + static_cast<uint64_t>(p - base);
        ++p;
      }
      from = FBase + FLength - (length - 1);
    }
    return FBound;
  }

 private:
  static constexpr uint32_t kSize = 256 * 1024;
  // Structure reads jump (table sectors, headers far apart): they fill less.
  static constexpr uint32_t kStructureRead = 16 * 1024;
  bool Fill(uint64_t offset, uint32_t size) {
    if (FData.empty()) FData.resize(kSize);
    const uint64_t room = FBound - offset;
    const auto want = static_cast<uint32_t>(std::min<uint64_t>(size, room));
    FBase = offset;
    FLength = want == 0 ? 0 : FSource.Read(offset, FData.data(), want);
    if (FLength > want) FLength = 0;  // a source that claims more than it was asked for
    return FLength != 0;
  }

  TByteSource& FSource;
  uint64_t FBound;
  std::vector<uint8_t> FData;
  uint64_t FBase = 0;
  uint32_t FLength = 0;
};

// JPEG: marker segments, and behind each start of scan its entropy-coded data
// up to the next marker, until the end-of-image marker. Segments are skipped by
// their length, so the thumbnails inside application segments (with their own
// end-of-image markers) do not end the walk.
uint64_t JpegSize(TWindow& w) {
  uint64_t pos = 2;
  for (;;) {
    const uint8_t* p = w.At(pos, 2);
    if (p == nullptr || p[0] != 0xFF) return 0;
    const uint8_t marker = p[1];
    if (marker == 0xFF) {  // fill byte before a marker
      ++pos;
      continue;
    }
    if (marker == 0xD9) return pos + 2;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker == 0x00 || marker == 0xD8) return 0;
    const uint8_t* lp = w.At(pos + 2, 2);
    if (lp == nullptr) return 0;
    const uint16_t length = Be16(lp);
    if (length < 2) return 0;
    pos += 2u + length;
    if (marker != 0xDA) continue;
    // Entropy-coded data: FF 00 is a data byte, FF D0..D7 a restart marker and
    // FF FF fill; any other FF xx is the next marker.
    for (;;) {
      pos = w.Find(pos, "\xFF", 1);
      const uint8_t* m = w.At(pos, 2);
      if (m == nullptr) return 0;
      if (m[1] == 0x00 || (m[1] >= 0xD0 && m[1] <= 0xD7)) {
        pos += 2;
        continue;
      }
      if (m[1] == 0xFF) {
        ++pos;
        continue;
      }
      break;
    }
  }
}

// PNG: chunks (length, type of four letters, data, CRC) up to IEND.
uint64_t PngSize(TWindow& w) {
  uint64_t pos = 8;
  for (;;) {
    const uint8_t* p = w.At(pos, 8);
    if (p == nullptr) return 0;
    const uint32_t length = Be32(p);
    if (length > 0x7FFFFFFFu) return 0;
    for (int i = 4; i < 8; ++i) {
      const uint8_t c = p[i];
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return 0;
    }
    const bool end = std::memcmp(p + 4, "IEND", 4) == 0;
    pos += 12ull + length;
    if (pos > w.Bound()) return 0;
    if (end) return pos;
  }
}

// GIF: header, screen descriptor and colour table, then image descriptors and
// extensions made of sub-blocks, up to the trailer 0x3B.
uint64_t GifSize(TWindow& w) {
  const uint8_t* h = w.At(0, 13);
  if (h == nullptr) return 0;
  uint64_t pos = 13;
  if (h[10] & 0x80) pos += 3ull << ((h[10] & 7) + 1);
  auto skipSubBlocks = [&]() -> bool {
    for (;;) {
      const uint8_t* s = w.At(pos, 1);
      if (s == nullptr) return false;
      pos += 1u + s[0];
      if (s[0] == 0) return true;
    }
  };
  for (;;) {
    const uint8_t* b = w.At(pos, 1);
    if (b == nullptr) return 0;
    if (b[0] == 0x3B) return pos + 1;
    if (b[0] == 0x21) {
      pos += 2;  // introducer and label
      if (!skipSubBlocks()) return 0;
    } else if (b[0] == 0x2C) {
      const uint8_t* d = w.At(pos, 10);
      if (d == nullptr) return 0;
      pos += 10;
      if (d[9] & 0x80) pos += 3ull << ((d[9] & 7) + 1);
      pos += 1;  // LZW minimum code size
      if (!skipSubBlocks()) return 0;
    } else {
      return 0;
    }
  }
}

bool KnownDibHeader(uint32_t size) {
  return size == 12 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 ||
         size == 124;
}

// BMP: the size of the file header, checked against the pixel array that the
// headers describe.
uint64_t BmpSize(TWindow& w) {
  const uint8_t* h = w.At(0, 30);
  if (h == nullptr) return 0;
  const uint32_t size = Le32(h + 2), bits = Le32(h + 10), dib = Le32(h + 14);
  if (!KnownDibHeader(dib) || bits < 14 + dib) return 0;
  uint64_t width = 0, height = 0, bpp = 0, compression = 0;
  if (dib == 12) {
    width = Le16(h + 18);
    height = Le16(h + 20);
    bpp = Le16(h + 24);
  } else {
    const uint8_t* x = w.At(0, 34);
    if (x == nullptr) return 0;
    width = Le32(h + 18);
    const auto signedHeight = static_cast<int32_t>(Le32(h + 22));
    height = static_cast<uint64_t>(signedHeight < 0 ? -static_cast<int64_t>(signedHeight) : signedHeight);
    bpp = Le16(h + 28);
    compression = Le32(x + 30);
  }
  if (width == 0 || height == 0 || width > 0x100000 || height > 0x100000) return 0;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return 0;
  const uint64_t pixels = (bpp * width + 31) / 32 * 4 * height;
  const bool plain = compression == 0 || compression == 3 || compression == 6;
  if (size >= 14ull + dib && bits <= size && (!plain || size - bits >= pixels)) return size;
  // Some writers leave the size field 0 for plain bitmaps.
  if (size == 0 && plain) return bits + pixels;
  return 0;
}

// ZIP (and the office formats built on it): local entries, the central
// directory and its end record (with the ZIP64 records before it).
uint64_t ZipSize(TWindow& w) {
  uint64_t pos = 0;
  for (;;) {
    const uint8_t* p = w.At(pos, 4);
    if (p == nullptr || p[0] != 'P' || p[1] != 'K') return 0;
    const uint16_t sig = Le16(p + 2);
    if (sig == 0x0403) {  // local file header
      const uint8_t* h = w.At(pos, 30);
      if (h == nullptr) return 0;
      const uint16_t flags = Le16(h + 6);
      uint64_t packed = Le32(h + 18);
      const uint16_t nameLength = Le16(h + 26), extraLength = Le16(h + 28);
      const uint64_t data = pos + 30 + nameLength + extraLength;
      if (packed == 0xFFFFFFFFu) {  // the size is in the ZIP64 extra field
        packed = UINT64_MAX;
        for (uint64_t e = pos + 30 + nameLength; e + 4 <= data;) {
          const uint8_t* x = w.At(e, 4);
          if (x == nullptr) return 0;
          const uint16_t id = Le16(x), length = Le16(x + 2);
          if (id == 0x0001 && length >= 16) {
            const uint8_t* z = w.At(e + 4, 16);
            if (z == nullptr) return 0;
            packed = Le64(z + 8);
            break;
          }
          e += 4u + length;
        }
        if (packed == UINT64_MAX) return 0;
      }
      if ((flags & 0x08) != 0 && packed == 0) {
        // Streamed entry: its sizes follow the data in a descriptor, found by
        // its signature and the size it gives for the data before it.
        uint64_t at = data;
        for (;;) {
          at = w.Find(at, "PK\x07\x08", 4);
          const uint8_t* d = w.At(at, 24);
          if (d == nullptr) return 0;
          if (Le32(d + 8) == at - data) {
            pos = at + 16;
            break;
          }
          if (Le64(d + 8) == at - data) {
            pos = at + 24;
            break;
          }
          ++at;
        }
        continue;
      }
      if (packed > w.Bound() || data > w.Bound() - packed) return 0;
      pos = data + packed;
      if (flags & 0x08) {
        const uint8_t* d = w.At(pos, 4);
        if (d != nullptr && Le32(d) == 0x08074B50) pos += 4;
        pos += 12;  // CRC and both sizes; ZIP64 entries are found by the scan above
      }
    } else if (sig == 0x0201) {  // central directory header
      const uint8_t* h = w.At(pos, 46);
      if (h == nullptr) return 0;
      pos += 46ull + Le16(h + 28) + Le16(h + 30) + Le16(h + 32);
    } else if (sig == 0x0505) {  // digital signature
      const uint8_t* h = w.At(pos, 6);
      if (h == nullptr) return 0;
      pos += 6ull + Le16(h + 4);
    } else if (sig == 0x0606) {  // ZIP64 end of central directory record
      const uint8_t* h = w.At(pos, 12);
      if (h == nullptr) return 0;
      const uint64_t length = Le64(h + 4);
      if (length > w.Bound()) return 0;
      pos += 12 + length;
    } else if (sig == 0x0706) {  // ZIP64 locator
      pos += 20;
    } else if (sig == 0x0605) {  // end of central directory
      const uint8_t* h = w.At(pos, 22);
      if (h == nullptr) return 0;
      const uint64_t end = pos + 22 + Le16(h + 20);
      return end <= w.Bound() ? end : 0;
    } else if (sig == 0x0807 && pos == 0) {  // spanning marker
      pos += 4;
    } else {
      return 0;
    }
    if (pos > w.Bound()) return 0;
  }
}

bool IsPdfSpace(uint8_t c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f'; }

// PDF: the last "%%EOF" behind which the file goes on only with another
// update section (objects, a cross-reference table or stream, a trailer).
uint64_t PdfSize(TWindow& w) {
  uint64_t pos = 0, last = 0;
  for (;;) {
    pos = w.Find(pos, "%%EOF", 5);
    if (pos >= w.Bound()) return last;
    uint64_t end = pos + 5;
    const uint8_t* e = w.At(end, 2);
    if (e != nullptr && e[0] == '\r' && e[1] == '\n') {
      end += 2;
    } else if (e != nullptr && (e[0] == '\r' || e[0] == '\n')) {
      end += 1;
    } else if (e == nullptr) {
      const uint8_t* one = w.At(end, 1);
      if (one != nullptr && (one[0] == '\r' || one[0] == '\n')) end += 1;
    }
    last = end;
    // What follows: blanks, then an update section or the end of the file.
    uint64_t next = end;
    const uint8_t* c = nullptr;
    for (int i = 0; i < 64 && (c = w.At(next, 1)) != nullptr && IsPdfSpace(c[0]); ++i) ++next;
    if (c == nullptr) return last;
    const uint8_t* t = w.At(next, 4);
    const bool more = (c[0] >= '0' && c[0] <= '9') ||
                      (t != nullptr && (std::memcmp(t, "xref", 4) == 0 || std::memcmp(t, "trai", 4) == 0 ||
                                        std::memcmp(t, "star", 4) == 0)) ||
                      (c[0] == '%' && !(t != nullptr && std::memcmp(t, "%PDF", 4) == 0));
    if (!more) return last;
    pos = end;
  }
}

// RIFF: the chunk length of the header; an AVI of more than 1 GB goes on in
// further RIFF chunks of the form "AVIX".
uint64_t RiffSize(TWindow& w) {
  uint64_t pos = 0;
  for (int chunk = 0;; ++chunk) {
    const uint8_t* h = w.At(pos, 12);
    if (h == nullptr) return chunk == 0 ? 0 : pos;
    if (chunk > 0 && (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "AVIX", 4) != 0)) return pos;
    const uint64_t length = Le32(h + 4);
    if (length < 4) return chunk == 0 ? 0 : pos;
    const uint64_t end = pos + 8 + length + (length & 1);
    if (end > w.Bound()) {
      // The pad byte of an odd last chunk is often left out.
      return (length & 1) && end - 1 == w.Bound() && chunk == 0 ? end - 1 : (chunk == 0 ? 0 : pos);
    }
    pos = end;
  }
}

// Where the first frame must start behind the tag: a cluster holds a frame start.
constexpr uint64_t kFirstFrameWithin = 4096;

// MP3: an ID3v2 tag, then frames back to back as long as their headers hold,
// then an ID3v1 tag.
uint64_t Mp3Size(TWindow& w) {
  uint64_t pos = 0;
  if (const uint8_t* t = w.At(0, 10); t != nullptr && std::memcmp(t, "ID3", 3) == 0) {
    const uint32_t size = (t[6] & 0x7Fu) << 21 | (t[7] & 0x7Fu) << 14 | (t[8] & 0x7Fu) << 7 | (t[9] & 0x7Fu);
    pos = 10ull + size + ((t[5] & 0x10) ? 10 : 0);
  }
  // The first frame: within the first 64 KiB.
  const uint64_t first = pos;
  uint64_t scan = pos;
  for (;;) {
    scan = w.Find(scan, "\xFF", 1);
    if (scan >= w.Bound() || scan - first > kFirstFrameWithin) return 0;
    const uint8_t* h = w.At(scan, 4);
    if (h == nullptr) return 0;
    const uint32_t length = (h[1] & 0xE0) == 0xE0 ? Mp3FrameLength(h) : 0;
    const uint8_t* n = length != 0 ? w.At(scan + length, 4) : nullptr;
    // Two frames in a row, or one that ends the data.
    if (length != 0 && (n == nullptr || (n[0] == 0xFF && (n[1] & 0xE0) == 0xE0 && Mp3FrameLength(n) != 0)))
      break;
    ++scan;
  }
  pos = scan;
  uint64_t frames = 0;
  for (;;) {
    const uint8_t* h = w.At(pos, 4);
    if (h == nullptr || h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) break;
    const uint32_t length = Mp3FrameLength(h);
    if (length == 0 || pos + length > w.Bound()) break;
    pos += length;
    ++frames;
  }
  // Random data holds a valid frame header now and then, never three in a row.
  if (frames < 3) return 0;
  if (const uint8_t* t = w.At(pos, 3); t != nullptr && std::memcmp(t, "TAG", 3) == 0 && pos + 128 <= w.Bound())
    pos += 128;
  return pos;
}

bool KnownTopLevelBox(const uint8_t* t) {
  static constexpr const char* kBoxes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "uuid",
                                           "meta", "moof", "mfra", "sidx", "styp", "pdin", "udta", "junk",
                                           "PICT", "prfl", "ssix", "emsg", "prft", "jP  "};
  for (const char* b : kBoxes)
    if (std::memcmp(t, b, 4) == 0) return true;
  return false;
}

// MP4 and QuickTime: top-level boxes (size, type) while their types are known
// ones; a file needs its movie box.
uint64_t Mp4Size(TWindow& w) {
  uint64_t pos = 0;
  bool movie = false;
  for (;;) {
    const uint8_t* h = w.At(pos, 8);
    if (h == nullptr || !KnownTopLevelBox(h + 4)) break;
    uint64_t size = Be32(h);
    if (size == 1) {
      const uint8_t* l = w.At(pos + 8, 8);
      if (l == nullptr) return 0;
      size = static_cast<uint64_t>(Be32(l)) << 32 | Be32(l + 4);
      if (size < 16) return 0;
    } else if (size == 0) {
      return 0;  // "to the end of the file": no end to find
    } else if (size < 8) {
      return 0;
    }
    if (size > w.Bound() - pos) return 0;
    if (std::memcmp(h + 4, "moov", 4) == 0) movie = true;
    pos += size;
  }
  return movie ? pos : 0;
}

// Compound documents: the last sector that the allocation table uses, read
// from the table's sectors as the header lists them.
uint64_t Ole2Size(TWindow& w) {
  const uint8_t* h = w.At(0, 512);
  if (h == nullptr || std::memcmp(h, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0) return 0;
  const uint16_t shift = Le16(h + 30);
  if (Le16(h + 28) != 0xFFFE || (shift != 9 && shift != 12)) return 0;
  const uint32_t sectorSize = 1u << shift;
  const uint32_t fatSectors = Le32(h + 44);
  const uint64_t maxSectors = w.Bound() / sectorSize;
  if (fatSectors == 0 || fatSectors > maxSectors / (sectorSize / 4) + 1) return 0;
  // The table's own sectors: 109 in the header, the rest in a chain of DIFAT sectors.
  std::vector<uint32_t> table;
  for (uint32_t i = 0; i < 109 && table.size() < fatSectors; ++i) table.push_back(Le32(h + 76 + 4 * i));
  uint32_t difat = Le32(h + 68);
  for (uint32_t guard = 0; table.size() < fatSectors && difat < 0xFFFFFFFAu; ++guard) {
    if (guard > Le32(h + 72) || guard > maxSectors) return 0;
    const uint8_t* d = w.At((uint64_t{difat} + 1) * sectorSize, sectorSize);
    if (d == nullptr) return 0;
    const uint32_t perSector = sectorSize / 4 - 1;
    for (uint32_t i = 0; i < perSector && table.size() < fatSectors; ++i) table.push_back(Le32(d + 4 * i));
    difat = Le32(d + 4 * perSector);
  }
  if (table.size() < fatSectors) return 0;
  uint64_t last = 0;
  bool any = false;
  const uint32_t perSector = sectorSize / 4;
  for (uint32_t k = 0; k < fatSectors; ++k) {
    if (table[k] >= maxSectors) return 0;
    const uint8_t* f = w.At((uint64_t{table[k]} + 1) * sectorSize, sectorSize);
    if (f == nullptr) return 0;
    for (uint32_t i = perSector; i-- > 0;) {
      if (Le32(f + 4 * i) != 0xFFFFFFFFu) {
        last = std::max<uint64_t>(last, uint64_t{k} * perSector + i);
        any = true;
        break;
      }
    }
  }
  if (!any) return 0;
  // The header takes one sector's room, then sectors 0..last.
  const uint64_t size = (last + 2) * sectorSize;
  return size <= w.Bound() ? size : 0;
}

}  // namespace

uint64_t SizeCap(std::string_view type) {
  if (type == "JPG" || type == "PNG" || type == "PDF" || type == "MP3") return 256 * kMiB;
  if (type == "GIF") return 64 * kMiB;
  if (type == "BMP") return 1024 * kMiB;
  if (type == "ZIP" || type == "WAV" || type == "AVI" || type == "RIFF" || type == "CDR" ||
      type == "MOV" || type == "MP4" || type == "DOC")
    return kFATFileMax;
  return 0;
}

uint64_t FindFileSize(std::string_view type, TByteSource& source, uint64_t limit) {
  const uint64_t bound = std::min(limit, SizeCap(type));
  if (bound == 0) return 0;
  TWindow w(source, bound);
  uint64_t size = 0;
  if (type == "JPG") size = JpegSize(w);
  else if (type == "PNG") size = PngSize(w);
  else if (type == "GIF") size = GifSize(w);
  else if (type == "BMP") size = BmpSize(w);
  else if (type == "ZIP") size = ZipSize(w);
  else if (type == "PDF") size = PdfSize(w);
  else if (type == "WAV" || type == "AVI" || type == "RIFF" || type == "CDR") size = RiffSize(w);
  else if (type == "MP3") size = Mp3Size(w);
  else if (type == "MOV" || type == "MP4") size = Mp4Size(w);
  else if (type == "DOC") size = Ole2Size(w);
  return size <= bound ? size : 0;
}

bool ConfirmFileType(std::string_view type, const uint8_t* data, uint32_t length) {
  if (data == nullptr) return false;
  auto has = [&](uint32_t n) { return length >= n; };
  if (type == "JPG") {
    // A marker segment follows the start of image.
    return has(4) && data[2] == 0xFF && data[3] >= 0xC0 && data[3] != 0xFF && data[3] != 0xD8 &&
           data[3] != 0xD9 && !(data[3] >= 0xD0 && data[3] <= 0xD7);
  }
  if (type == "DOC") {
    if (has(8) && std::memcmp(data, "\xD0\xCF\x11\xE0", 4) == 0)
      return std::memcmp(data + 4, "\xA1\xB1\x1A\xE1", 4) == 0;
    // A word-processor file header: a format version and text bounds that make sense.
    if (!has(0x20)) return false;
    const uint16_t version = Le16(data + 2);
    const uint32_t textStart = Le32(data + 0x18), textEnd = Le32(data + 0x1C);
    return version >= 0x21 && version <= 0x101 && textStart >= 0x80 && textStart < 0x10000 &&
           textEnd >= textStart && textEnd < 0x10000000;
  }
  if (type == "XLS") {
    // The BOF record: its length fits its version, and the document type is known.
    if (!has(8)) return false;
    const uint16_t recordLength = Le16(data + 2);
    const uint16_t kind = Le16(data + 6);
    const bool lengthOk = data[1] == 0x08 ? (recordLength == 8 || recordLength == 16)
                                          : (recordLength == 4 || recordLength == 6);
    const bool kindOk = kind == 0x0005 || kind == 0x0006 || kind == 0x0010 || kind == 0x0020 ||
                        kind == 0x0040 || kind == 0x0100;
    if (data[1] == 0x00) return lengthOk && (kind == 0x0010 || kind == 0x0020 || kind == 0x0040);
    return lengthOk && kindOk;
  }
  if (type == "BMP") return has(18) && KnownDibHeader(Le32(data + 14)) && Le32(data + 10) >= 26;
  if (type == "TIF") {
    if (!has(8)) return false;
    const bool little = data[0] == 'I';
    const uint16_t magic = little ? Le16(data + 2) : Be16(data + 2);
    const uint32_t ifd = little ? Le32(data + 4) : Be32(data + 4);
    return (magic == 42 && ifd >= 8) || (magic == 43 && ifd == 8);
  }
  if (type == "EXE") {
    // The DOS header: a last page of at most 512 bytes, pages, a header of at
    // least the fixed part, a relocation table behind it.
    if (!has(0x40)) return false;
    const uint16_t lastPage = Le16(data + 2), pages = Le16(data + 4), headerParagraphs = Le16(data + 8);
    const uint16_t relocations = Le16(data + 0x18);
    return lastPage <= 512 && pages != 0 && headerParagraphs >= 2 && relocations >= 0x1C &&
           relocations <= 0x40 + 0x400;
  }
  if (type == "ARJ") {
    // The main header: its size, a first part of at least 30 bytes, file type 2.
    if (!has(12)) return false;
    const uint16_t headerSize = Le16(data + 2);
    return headerSize >= 30 && headerSize <= 2600 && data[4] >= 30 && data[4] <= headerSize &&
           data[5] >= 1 && data[5] <= 16 && data[10] == 2;
  }
  if (type == "LZH") {
    // "-lh?-" or "-lz?-" with a known method letter.
    if (!has(7) || data[6] != '-') return false;
    const uint8_t m = data[5];
    return data[4] == 'h' ? ((m >= '0' && m <= '7') || m == 'd') : (m == 's' || m == '4' || m == '5');
  }
  return true;
}

}  // namespace pelmore::filedet
