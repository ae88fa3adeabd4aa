// filedet: tells from the first bytes of a block which kind of file starts there.
// The lost-data search calls it once per free cluster, so it works in place on the
// block and never reads outside [data, data + length).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pelmore {

// How a type was recognised.
enum : uint8_t {
  kMatchHeader = 1,   // a header signature: a file of this type starts in the block
  kMatchContent = 2,  // a content pattern that also occurs mid-file (MP3 frames)
};

// True and the type name ("JPG", "DOC", ..., "MP3") when a type is recognised;
// matchKind is kMatchHeader unless MP3 was found. False when no test succeeds.
bool DetectFileType(const uint8_t* data, uint32_t length, std::string& typeName, uint8_t& matchKind);

inline bool DetectFileType(std::span<const uint8_t> block, std::string& typeName, uint8_t& matchKind) {
  return DetectFileType(block.data(), static_cast<uint32_t>(block.size()), typeName, matchKind);
}

// Folds bitCount bits of value (from bit bitCount-1 down to bit 0) into a 16-bit CRC
// register with polynomial 0x8005, no reflection, no final XOR.
void Crc16Update(uint8_t value, int bitCount, uint16_t& crc);

namespace filedet {

// One MPEG audio frame header at data[0..3]; 0 when the header is not valid.
// Exposed for tests and benchmarks: the frame length in bytes as the walk uses it.
uint32_t Mp3FrameLength(const uint8_t* header);

// The bytes of a carved file, from its first byte on: the clusters that follow
// its first one in the order its content is read.
class TByteSource {
 public:
  virtual ~TByteSource() = default;
  // Copies up to count bytes from offset into out; fewer (or 0) where the
  // source ends or a read fails.
  virtual uint32_t Read(uint64_t offset, uint8_t* out, uint32_t count) = 0;
};

// Whether the first block (as DetectFileType saw it) agrees with the type's
// structure beyond its signature. Two-byte signatures match about once per
// 64 KiB of random data; the lost-data search reports a type only when this
// holds as well.
bool ConfirmFileType(std::string_view type, const uint8_t* data, uint32_t length);

// Largest size a walk of the type may find (and read up to).
uint64_t SizeCap(std::string_view type);

// The size of the file of the given type that starts at offset 0 of source,
// found by walking its own structure, reading at most min(limit, SizeCap)
// bytes; 0 when the type has no walker or the structure cannot be followed to
// its end within that bound. MP3, recognised by a pattern that random data
// matches now and then, gets a size only from a run of frames.
uint64_t FindFileSize(std::string_view type, TByteSource& source, uint64_t limit);

}  // namespace filedet

}  // namespace pelmore
