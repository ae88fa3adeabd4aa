#include "recovery/filedet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using pelmore::DetectFileType;

namespace {

std::vector<uint8_t> Block(size_t size, size_t offset, std::string_view bytes) {
  std::vector<uint8_t> b(size, 0);
  std::memcpy(b.data() + offset, bytes.data(), bytes.size());
  return b;
}

// Writes back-to-back MPEG-1 Layer III frames (128 kbit/s, 44100 Hz, no padding,
// protection bit 0) of 417 bytes from offset 0 across the whole block.
std::vector<uint8_t> Mp3Block(size_t size) {
  std::vector<uint8_t> b(size, 0x11);
  for (size_t i = 0; i + 4 <= size; i += 417) {
    b[i] = 0xFF;
    b[i + 1] = 0xFA;
    b[i + 2] = 0x90;
    b[i + 3] = 0x00;
  }
  return b;
}

struct Case {
  const char* label;
  std::vector<uint8_t> block;
  const char* expected;  // nullptr: not recognised
};

TEST(FileDetect, SignatureTable) {
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"jpeg", Block(512, 0, "\xFF\xD8\xFF\xE0"), "JPG"},
      {"word 6 header", Block(512, 0, "\xDC\xA5"), "DOC"},
      {"compound document of any application", Block(512, 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"), "DOC"},
      {"plain spreadsheet BOF", Block(512, 0, "\x09\x08\x10\x00"sv), "XLS"},
      {"bitmap", Block(512, 0, "BM6"), "BMP"},
      {"gif 89a", Block(512, 0, "GIF89a"), "GIF"},
      {"gif with wrong version byte is not gif", Block(512, 0, "GIF88a"), nullptr},
      {"II whatever follows", Block(512, 0, "II\xFF\xD8"), "TIF"},
      {"MM", Block(512, 0, "MM\x00\x2A"sv), "TIF"},
      {"png", Block(512, 0, "\x89PNG\r\n\x1A\n"), "PNG"},
      {"riff cdr", Block(512, 0, "RIFF\x10\x00\x00\x00" "CDR9"sv), "CDR"},
      {"riff wave", Block(512, 0, "RIFF\x10\x00\x00\x00WAVE"sv), "WAV"},
      {"riff avi", Block(512, 0, "RIFF\x10\x00\x00\x00" "AVI LIST"sv), "AVI"},
      {"riff rmid", Block(512, 0, "RIFF\x10\x00\x00\x00RMID"sv), "RIFF"},
      {"exe", Block(512, 0, "MZ\x90"), "EXE"},
      {"dbf", Block(512, 0, "\x83\x62\x01\x01"), "DBF"},
      {"dbf needs zeros at 12,13,30,31", Block(512, 0, "\x83\x62\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01"),
       nullptr},
      {"help file", Block(512, 0, "\x3F\x5F\x03\x00"sv), "HLP"},
      {"tar", Block(512, 257, "ustar\0"sv), "TAR"},
      {"lzh", Block(512, 2, "-lh5-"), "LZH"},
      {"zip", Block(512, 0, "PK\x03\x04"), "ZIP"},
      {"arj", Block(512, 0, "\x60\xEA"), "ARJ"},
      {"rar", Block(512, 0, "Rar!\x1A\x07\x00"sv), "RAR"},
      {"pdf 1.2", Block(512, 0, "%PDF-1.2"), "PDF"},
      {"pdf 1.3 is not pdf", Block(512, 0, "%PDF-1.3"), nullptr},
      {"midi", Block(512, 0, "MThd"), "MID"},
      {"quicktime", Block(512, 4, "moov"), "MOV"},
      {"html at offset 300", Block(512, 300, "<HTML>"), "HTML"},
      {"html in lower case", Block(512, 300, "<html>"), nullptr},
      {"html ending on the last byte is past the window", Block(512, 506, "<HTML>"), nullptr},
      {"dxf with CR LF", Block(512, 0, "  0\r\nSECTION\r\n  2\r\nHEADER\r\n"), "DXF"},
      {"dxf with LF only", Block(512, 0, "  0\nSECTION\n  2\nHEADER\n"), nullptr},
      {"rtf with a 0 in the first line", Block(512, 0, "{\\rtf1\\ansi\\ansicpg1250\\deff0"), nullptr},
      {"rtf whose 0 lies past byte 32", Block(512, 0, "{\\rtf1\\ansi\\ansicpg1252\\uc1 \\deff0"), "RTF"},
      {"rtf on the second line", Block(512, 0, "x\r\n{\\rtf1"), "RTF"},
      {"zeros", std::vector<uint8_t>(512, 0), nullptr},
  };
  for (const auto& c : cases) {
    std::string type = "unchanged";
    uint8_t kind = 0;
    const bool ok = DetectFileType(c.block, type, kind);
    if (c.expected == nullptr) {
      EXPECT_FALSE(ok) << c.label << " gave " << type;
    } else {
      EXPECT_TRUE(ok) << c.label;
      EXPECT_EQ(type, c.expected) << c.label;
      EXPECT_EQ(kind, pelmore::kMatchHeader) << c.label;
    }
  }
}

TEST(FileDetect, Mp3FrameWalk) {
  std::string type;
  uint8_t kind = 0;
  auto block = Mp3Block(4096);
  EXPECT_EQ(pelmore::filedet::Mp3FrameLength(block.data()), 417u);
  ASSERT_TRUE(DetectFileType(block, type, kind));
  EXPECT_EQ(type, "MP3");
  EXPECT_EQ(kind, pelmore::kMatchContent);

  // One bad header (bitrate index 15) resets the count and ends the walk.
  block[417 * 5 + 2] = 0xF0;
  EXPECT_FALSE(DetectFileType(block, type, kind));

  // Too few frames for the block: fewer than one per 512 bytes.
  auto sparse = std::vector<uint8_t>(4096, 0x11);
  std::memcpy(sparse.data(), Mp3Block(417 * 3).data(), 417 * 3);
  EXPECT_FALSE(DetectFileType(sparse, type, kind));
}

TEST(FileDetect, Mp3ProtectedFrames) {
  std::string type;
  uint8_t kind = 0;
  auto block = Mp3Block(4096);
  for (size_t i = 0; i + 4 <= block.size(); i += 417) block[i + 1] = 0xFB;  // protection bit 1
  // Check word 0 passes without a check.
  for (size_t i = 0; i + 6 <= block.size(); i += 417) block[i + 4] = block[i + 5] = 0;
  EXPECT_TRUE(DetectFileType(block, type, kind));
  EXPECT_EQ(type, "MP3");

  // A check word within 8 of the CRC over frame offsets 4.. (itself included)
  // passes; the reference CRC here is folded byte by byte.
  auto checked = block;
  auto crcOfFrame = [&](const std::vector<uint8_t>& b, size_t at) {
    uint16_t crc = 0;
    for (size_t k = at + 4; k < at + 417; ++k) pelmore::Crc16Update(b[k], 8, crc);
    return crc;
  };
  for (size_t at = 0; at + 417 <= checked.size(); at += 417) {
    for (uint32_t w = 1; w <= 0xFFFF; ++w) {
      checked[at + 4] = static_cast<uint8_t>(w);
      checked[at + 5] = static_cast<uint8_t>(w >> 8);
      const int crc = crcOfFrame(checked, at);
      if (crc >= static_cast<int>(w) - 8 && crc <= static_cast<int>(w) + 8) break;
    }
  }
  EXPECT_TRUE(DetectFileType(checked, type, kind));
  checked[417 + 4] ^= 0x40;  // that frame's check word is now far off
  EXPECT_FALSE(DetectFileType(checked, type, kind));

  // A check word far from the frame's CRC makes the header bad.
  auto wrong = block;
  wrong[417 * 2 + 4] = 0x34;
  wrong[417 * 2 + 5] = 0x12;
  EXPECT_FALSE(DetectFileType(wrong, type, kind));

  // The last frame runs past the block: it is not checked against bytes beyond the
  // end (an exact-size heap block lets the address checker see any overread); the
  // nine whole frames before it are enough.
  std::vector<uint8_t> exact(block.begin(), block.begin() + 417 * 9 + 100);
  exact[417 * 9 + 4] = 0x77;  // a nonzero check word whose range leaves the block
  EXPECT_TRUE(DetectFileType(exact.data(), static_cast<uint32_t>(exact.size()), type, kind));
}

// The marker scans test many positions at once; a marker or a decoy at any offset,
// across those strides and up to the last allowed position, must count as one
// byte-by-byte scan counts it.
TEST(FileDetect, MarkersAtEveryOffset) {
  std::string type;
  uint8_t kind = 0;
  for (uint32_t length : {64u, 100u, 4096u}) {
    for (uint32_t at = 0; at + 6 <= length; ++at) {
      auto b = std::vector<uint8_t>(length, 'x');
      // Decoys on both sides: a '<' without the rest, and a near miss.
      if (at >= 2) b[at - 2] = '<';
      if (at + 8 < length) std::memcpy(b.data() + at + 6, "<H", 2);
      std::memcpy(b.data() + at, "<HTML>", 6);
      const bool inWindow = at + 7 <= length;
      EXPECT_EQ(DetectFileType(b, type, kind) && type == "HTML", inWindow) << length << " @" << at;
    }
  }
  for (uint32_t at = 0; at < 70; ++at) {
    auto b = std::vector<uint8_t>(4096, 0x11);
    const auto frames = Mp3Block(4096 - at);
    std::memcpy(b.data() + at, frames.data(), frames.size());
    // 0xFF bytes that are no sync come before the first frame and are passed over.
    for (uint32_t k = 0; k + 1 < at; k += 3) b[k] = 0xFF;
    EXPECT_TRUE(DetectFileType(b, type, kind) && type == "MP3") << "frames @" << at;
    if (at >= 2) {
      b[at - 2] = 0xFF;
      b[at - 1] = 0xFF;  // a sync whose header is bad ends the walk with no frame
      EXPECT_FALSE(DetectFileType(b, type, kind)) << "bad sync before frames @" << at;
    }
  }
}

// Frame payloads full of sync-like pairs: far more syncs than the scan keeps for the
// walk, which then looks for the rest itself; the walk still jumps over each frame.
TEST(FileDetect, Mp3WalkPastMoreSyncsThanTheScanKeeps) {
  std::string type;
  uint8_t kind = 0;
  auto block = Mp3Block(4096);
  int syncs = 0;
  for (size_t at = 0; at + 417 <= block.size(); at += 417)
    for (size_t k = at + 8; k + 2 <= at + 417; k += 8, ++syncs) {
      block[k] = 0xFF;
      block[k + 1] = 0xE0;
    }
  ASSERT_GT(syncs, 300);
  ASSERT_TRUE(DetectFileType(block, type, kind));
  EXPECT_EQ(type, "MP3");
  EXPECT_EQ(kind, pelmore::kMatchContent);
  // A bad header in the last whole frame, behind the syncs the scan kept, ends the walk.
  block[417 * 8 + 2] = 0xF0;
  EXPECT_FALSE(DetectFileType(block, type, kind));
  // The same with the frames protected and check word 0: no sum needed, still frames.
  block[417 * 8 + 2] = 0x90;
  for (size_t at = 0; at + 6 <= block.size(); at += 417) {
    block[at + 1] = 0xFB;
    block[at + 4] = block[at + 5] = 0;
  }
  EXPECT_TRUE(DetectFileType(block, type, kind));
}

TEST(FileDetect, Crc16MatchesCatalogueCheckValue) {
  uint16_t crc = 0;
  for (char c : std::string_view("123456789")) pelmore::Crc16Update(static_cast<uint8_t>(c), 8, crc);
  EXPECT_EQ(crc, 0xFEE8);
  // Bit by bit gives the same register as whole bytes.
  uint16_t a = 0, b = 0;
  pelmore::Crc16Update(0xA7, 8, a);
  pelmore::Crc16Update(0xA, 4, b);
  pelmore::Crc16Update(0x7, 4, b);
  EXPECT_EQ(a, b);
}

TEST(FileDetect, ShortBlocksAreReadInBounds) {
  // Each prefix of a few signatures, in a heap block of exactly that size.
  const std::string_view samples[] = {"RIFF\x10\x00\x00\x00WAVE", "  0\r\nSECTION\r\n  2\r\nHEADER\r\n",
                                      "\xFF\xFA\x90\x00", "<HTML>"};
  for (auto s : samples) {
    for (size_t n = 0; n <= s.size(); ++n) {
      std::vector<uint8_t> b(s.begin(), s.begin() + n);
      std::string type;
      uint8_t kind = 0;
      (void)DetectFileType(b.data(), static_cast<uint32_t>(b.size()), type, kind);
    }
  }
  std::string type;
  uint8_t kind = 0;
  const std::vector<uint8_t> tiny = {'<', 'H', 'T', 'M', 'L', '>'};
  EXPECT_FALSE(DetectFileType(tiny, type, kind));  // needs one byte after the marker
}

}  // namespace

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
void Be16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void Be32(Bytes& b, uint32_t v) {
  Be16(b, v >> 16);
  Be16(b, v & 0xFFFF);
}
void Le16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Le32(Bytes& b, uint32_t v) {
  Le16(b, v & 0xFFFF);
  Le16(b, v >> 16);
}
void Fill(Bytes& b, size_t n, uint8_t v) { b.insert(b.end(), n, v); }

// A JPEG segment: marker, length, payload.
void Segment(Bytes& b, uint8_t marker, const Bytes& payload) {
  b.push_back(0xFF);
  b.push_back(marker);
  Be16(b, static_cast<uint32_t>(payload.size() + 2));
  b.insert(b.end(), payload.begin(), payload.end());
}

Bytes Jpeg() {
  Bytes thumb = {0xFF, 0xD8};
  Segment(thumb, 0xDB, Bytes(65, 1));
  Segment(thumb, 0xDA, Bytes(10, 2));
  Fill(thumb, 300, 0x33);
  thumb.insert(thumb.end(), {0xFF, 0xD9});
  Bytes exif;
  Put(exif, std::string_view("Exif\0\0", 6));
  exif.insert(exif.end(), thumb.begin(), thumb.end());  // its own end-of-image marker inside
  Bytes b = {0xFF, 0xD8};
  Segment(b, 0xE1, exif);
  Segment(b, 0xDB, Bytes(65, 1));
  Segment(b, 0xC0, Bytes(15, 8));
  Segment(b, 0xC4, Bytes(30, 4));
  Segment(b, 0xDA, Bytes(10, 2));
  for (int i = 0; i < 5000; ++i) {
    b.push_back(static_cast<uint8_t>(i * 7));
    if (b.back() == 0xFF) b.push_back(0x00);  // stuffed byte
    if (i % 1000 == 999) b.insert(b.end(), {0xFF, static_cast<uint8_t>(0xD0 + i / 1000 % 8)});  // restart marker
  }
  b.insert(b.end(), {0xFF, 0xFF, 0xD9});  // a fill byte before the end
  return b;
}

void PngChunk(Bytes& b, std::string_view type, size_t length) {
  Be32(b, static_cast<uint32_t>(length));
  Put(b, type);
  Fill(b, length, 0x42);
  Be32(b, 0x12345678);
}

Bytes Png() {
  Bytes b;
  Put(b, "\x89PNG\r\n\x1A\n");
  PngChunk(b, "IHDR", 13);
  PngChunk(b, "IDAT", 9000);
  PngChunk(b, "tEXt", 20);
  PngChunk(b, "IEND", 0);
  return b;
}

Bytes Gif() {
  Bytes b;
  Put(b, "GIF89a");
  Le16(b, 10);
  Le16(b, 10);
  b.insert(b.end(), {0x91, 0, 0});  // global colour table of 4 entries
  Fill(b, 12, 0x10);
  b.insert(b.end(), {0x21, 0xF9, 4, 1, 2, 3, 4, 0});  // graphic control extension
  b.insert(b.end(), {0x2C, 0, 0, 0, 0, 10, 0, 10, 0, 0x80});  // with a local colour table of 2
  Fill(b, 6, 0x20);
  b.push_back(2);  // LZW code size
  for (int k = 0; k < 3; ++k) {
    b.push_back(255);
    Fill(b, 255, 0x3B);  // trailer bytes inside data do not end the walk
  }
  b.push_back(0);
  b.push_back(0x3B);
  return b;
}

Bytes Bmp() {
  Bytes b;
  Put(b, "BM");
  const uint32_t pixels = 4 * 3 * 3;  // 3 x 3 at 24 bits, rows padded to 12 bytes
  Le32(b, 54 + pixels);
  Le32(b, 0);
  Le32(b, 54);
  Le32(b, 40);
  Le32(b, 3);
  Le32(b, 3);
  Le16(b, 1);
  Le16(b, 24);
  Le32(b, 0);
  Le32(b, pixels);
  Fill(b, 16, 0);
  Fill(b, pixels, 0x77);
  return b;
}

Bytes Zip() {
  Bytes b;
  // A stored entry with its sizes, and a streamed one with a data descriptor.
  Put(b, "PK\x03\x04");
  Le16(b, 10);
  Le16(b, 0);
  Le16(b, 0);
  Le32(b, 0);
  Le32(b, 0xCAFE);
  Le32(b, 700);
  Le32(b, 700);
  Le16(b, 5);
  Le16(b, 4);
  Put(b, "a.txt");
  Fill(b, 4, 0);
  Fill(b, 700, 'P');  // "PK" bytes inside data
  Put(b, "PK\x03\x04");
  Le16(b, 20);
  Le16(b, 8);
  Le16(b, 8);
  Le32(b, 0);
  Le32(b, 0);
  Le32(b, 0);
  Le32(b, 0);
  Le16(b, 5);
  Le16(b, 0);
  Put(b, "b.xml");
  Fill(b, 333, 0x4B);
  Put(b, "PK\x07\x08");
  Le32(b, 0xBEEF);
  Le32(b, 333);
  Le32(b, 1000);
  const auto centralAt = static_cast<uint32_t>(b.size());
  for (const char* name : {"a.txt", "b.xml"}) {
    Put(b, "PK\x01\x02");
    Fill(b, 24, 0);
    Le16(b, 5);
    Le16(b, 0);
    Le16(b, 0);
    Fill(b, 12, 0);
    Put(b, name);
  }
  const auto centralSize = static_cast<uint32_t>(b.size()) - centralAt;
  Put(b, "PK\x05\x06");
  Le16(b, 0);
  Le16(b, 0);
  Le16(b, 2);
  Le16(b, 2);
  Le32(b, centralSize);
  Le32(b, centralAt);
  Le16(b, 7);
  Put(b, "comment");
  return b;
}

Bytes Pdf() {
  Bytes b;
  Put(b, "%PDF-1.2\n1 0 obj << >> endobj\nxref\n0 1\ntrailer << >>\nstartxref\n9\n%%EOF\n");
  // An incremental update: objects after the first end marker.
  Put(b, "2 0 obj << >> endobj\nstartxref\n40\n%%EOF\r\n");
  return b;
}

Bytes Wav() {
  Bytes b;
  Put(b, "RIFF");
  Le32(b, 4 + 8 + 16 + 8 + 1001);
  Put(b, "WAVEfmt ");
  Le32(b, 16);
  Fill(b, 16, 1);
  Put(b, "data");
  Le32(b, 1001);
  Fill(b, 1001, 0x80);
  b.push_back(0);  // pad byte of the odd chunk
  return b;
}

Bytes Mp3() {
  Bytes b;
  Put(b, "ID3");
  b.insert(b.end(), {3, 0, 0, 0, 0, 1, 0});  // 128 bytes of tag
  Fill(b, 128, 0);
  for (int i = 0; i < 20; ++i) {
    b.insert(b.end(), {0xFF, 0xFB, 0x90, 0x00});  // 417 bytes
    Fill(b, 413, 0x55);
  }
  Put(b, "TAG");
  Fill(b, 125, 0x20);
  return b;
}

Bytes Mp4() {
  Bytes b;
  Be32(b, 24);
  Put(b, "ftypisom");
  Fill(b, 12, 0);
  Be32(b, 1);  // a 64-bit size
  Put(b, "mdat");
  Be32(b, 0);
  Be32(b, 16 + 3000);
  Fill(b, 3000, 0x61);
  Be32(b, 108);
  Put(b, "moov");
  Fill(b, 100, 0x62);
  return b;
}

Bytes Ole2() {
  Bytes b(512, 0);
  std::memcpy(b.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  b[28] = 0xFE;
  b[29] = 0xFF;
  b[30] = 9;   // 512-byte sectors
  b[32] = 6;
  b[44] = 1;   // one FAT sector
  for (int i = 0; i < 109; ++i) std::memset(b.data() + 76 + 4 * i, 0xFF, 4);
  b[76] = 0; b[77] = 0; b[78] = 0; b[79] = 0;  // the FAT is sector 0
  b[68] = 0xFE; b[69] = 0xFF; b[70] = 0xFF; b[71] = 0xFF;  // no DIFAT sectors
  // Sector 0: the FAT; sectors 1..6 used, the rest free.
  Bytes fat(512, 0xFF);
  const uint32_t entries[7] = {0xFFFFFFFD, 2, 3, 0xFFFFFFFE, 5, 6, 0xFFFFFFFE};
  for (int i = 0; i < 7; ++i) std::memcpy(fat.data() + 4 * i, &entries[i], 4);
  b.insert(b.end(), fat.begin(), fat.end());
  Fill(b, 6 * 512, 0x44);
  return b;
}

class TMemorySource : public pelmore::filedet::TByteSource {
 public:
  explicit TMemorySource(const Bytes& b) : FBytes(b) {}
  uint32_t Read(uint64_t offset, uint8_t* out, uint32_t count) override {
    if (offset >= FBytes.size()) return 0;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, FBytes.size() - offset));
    std::memcpy(out, FBytes.data() + offset, n);
    ++Reads;
    return n;
  }
  const Bytes& FBytes;
  int Reads = 0;
};

struct SizeCase {
  const char* type;
  Bytes file;
};

TEST(FileSize, EachFormatIsCutWhereItsStructureEnds) {
  const SizeCase cases[] = {
      {"JPG", Jpeg()}, {"PNG", Png()}, {"GIF", Gif()}, {"BMP", Bmp()}, {"ZIP", Zip()},
      {"PDF", Pdf()},  {"WAV", Wav()}, {"MP3", Mp3()}, {"MP4", Mp4()}, {"DOC", Ole2()},
  };
  for (const auto& c : cases) {
    // The detection names the type, and its header holds up.
    std::string type;
    uint8_t kind = 0;
    ASSERT_TRUE(DetectFileType(c.file, type, kind)) << c.type;
    EXPECT_EQ(type, c.type);
    EXPECT_TRUE(pelmore::filedet::ConfirmFileType(type, c.file.data(), static_cast<uint32_t>(c.file.size())));
    // Behind the file: the bytes of whatever came next on the disk.
    for (uint8_t after : {0x00, 0xFF, 0x25}) {
      Bytes disk = c.file;
      Fill(disk, 70000, after);
      TMemorySource source(disk);
      EXPECT_EQ(pelmore::filedet::FindFileSize(c.type, source, disk.size()), c.file.size())
          << c.type << " followed by " << int{after};
    }
    // Cut short (the volume ends inside it): no size is made up.
    Bytes cut(c.file.begin(), c.file.end() - 1);
    TMemorySource shortSource(cut);
    const uint64_t found = pelmore::filedet::FindFileSize(c.type, shortSource, cut.size());
    EXPECT_TRUE(found == 0 || found <= cut.size()) << c.type;
  }
}

TEST(FileSize, BoundsAndHostileLengths) {
  // A walk reads no further than the bound it is given.
  Bytes png = Png();
  TMemorySource source(png);
  EXPECT_EQ(pelmore::filedet::FindFileSize("PNG", source, png.size() - 1), 0u);
  // Lengths that point past everything end the walk with no size.
  Bytes hostile;
  Put(hostile, "\x89PNG\r\n\x1A\n");
  Be32(hostile, 0x7FFFFFF0);
  Put(hostile, "IDAT");
  Fill(hostile, 100, 0);
  TMemorySource h(hostile);
  EXPECT_EQ(pelmore::filedet::FindFileSize("PNG", h, UINT64_MAX), 0u);
  Bytes riff;
  Put(riff, "RIFF");
  Le32(riff, 0xFFFFFFF0);
  Put(riff, "WAVE");
  TMemorySource r(riff);
  EXPECT_EQ(pelmore::filedet::FindFileSize("WAV", r, 4096), 0u);
  // A type without a walker has no size.
  TMemorySource t(png);
  EXPECT_EQ(pelmore::filedet::FindFileSize("TIF", t, png.size()), 0u);
}

TEST(FileSize, WeakSignaturesNeedTheirHeaders) {
  struct Confirm {
    const char* type;
    std::vector<uint8_t> block;
    bool expected;
  };
  auto block = [](std::initializer_list<uint8_t> head) {
    std::vector<uint8_t> b(512, 0xA7);
    std::copy(head.begin(), head.end(), b.begin());
    return b;
  };
  const Confirm cases[] = {
      {"JPG", block({0xFF, 0xD8, 0xFF, 0xE0}), true},
      {"JPG", block({0xFF, 0xD8, 0x12, 0x34}), false},
      {"TIF", block({'I', 'I', 42, 0, 8, 0, 0, 0}), true},
      {"TIF", block({'I', 'I', 0xFF, 0xD8}), false},
      {"TIF", block({'M', 'M', 0, 42, 0, 0, 0, 8}), true},
      {"XLS", block({0x09, 0x08, 0x10, 0x00, 0x00, 0x06, 0x05, 0x00}), true},
      {"XLS", block({0x09, 0x08, 0x77, 0x00}), false},
      {"BMP", block({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0}), true},
      {"BMP", block({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 41, 0, 0, 0}), false},
      {"EXE", block({'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4, 0}), false},  // relocation table at 0xA7A7
      {"ARJ", block({0x60, 0xEA, 0x40, 0x00}), false},
      {"LZH", block({0x20, 0x00, '-', 'l', 'h', '5', '-'}), true},
      {"LZH", block({0x20, 0x00, '-', 'l', 'h', 'x', '-'}), false},
      {"DOC", block({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}), true},
      {"DOC", block({0xDC, 0xA5}), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pelmore::filedet::ConfirmFileType(c.type, c.block.data(), 512), c.expected)
        << c.type << " " << int{c.block[2]};
  auto exe = block({'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4, 0});
  exe[0x18] = 0x40;
  exe[0x19] = 0;
  EXPECT_TRUE(pelmore::filedet::ConfirmFileType("EXE", exe.data(), 512));
}

}  // namespace
