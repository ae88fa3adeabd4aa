#include "recovery/filedet.h"

#include <gtest/gtest.h>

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
