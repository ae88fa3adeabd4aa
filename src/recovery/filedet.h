// filedet: tells from the first bytes of a block which kind of file starts there.
// The lost-data search calls it once per free cluster, so it works in place on the
// block and never reads outside [data, data + length).
#pragma once

#include <cstdint>
#include <span>
#include <string>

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

}  // namespace filedet

}  // namespace pelmore
