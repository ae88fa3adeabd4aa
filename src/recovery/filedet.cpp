#include "recovery/filedet.h"

#include <cstring>
#include <string_view>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelmore {

namespace {

// Tables of the register after folding bytes into 0: Entry[k][b] is the register
// after the byte b followed by k zero bytes. The register has 16 bits, so eight
// bytes fold in with eight independent look-ups and only two of them wait for the
// register (the frame check folds every byte of a frame, and runs over every free
// cluster of a volume).
struct TCrc16Table {
  uint16_t Entry[8][256];
  constexpr TCrc16Table() : Entry() {
    for (unsigned b = 0; b < 256; ++b) {
      uint16_t crc = static_cast<uint16_t>(b << 8);
      for (int k = 0; k < 8; ++k) {
        crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x8005) : static_cast<uint16_t>(crc << 1);
      }
      Entry[0][b] = crc;
    }
    for (int k = 1; k < 8; ++k) {
      for (unsigned b = 0; b < 256; ++b) {
        const uint16_t prev = Entry[k - 1][b];
        Entry[k][b] = static_cast<uint16_t>((prev << 8) ^ Entry[0][prev >> 8]);
      }
    }
  }
};
constexpr TCrc16Table kCrc16Table;

// Folds bytes [begin, end) into crc, as Crc16Update with 8 bits per byte does.
uint16_t Crc16Bytes(const uint8_t* p, const uint8_t* end, uint16_t crc) {
  const auto& t = kCrc16Table.Entry;
  for (; end - p >= 8; p += 8) {
    crc = static_cast<uint16_t>(t[7][(crc >> 8) ^ p[0]] ^ t[6][(crc & 0xFF) ^ p[1]] ^ t[5][p[2]] ^
                                t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
  }
  for (; p < end; ++p) crc = static_cast<uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ *p) & 0xFF]);
  return crc;
}

// Byte-exact prefix test at offset; false when the block is too short to hold it.
bool BytesAt(const uint8_t* data, uint32_t length, uint32_t offset, std::string_view text) {
  if (offset > length || length - offset < text.size()) return false;
  return std::memcmp(data + offset, text.data(), text.size()) == 0;
}

// Reads one line from pos up to end: it stops before a CR LF pair (the LF may be the
// byte at end, as long as it is inside the block) or at end.
std::string_view ReadLineAt(const uint8_t* data, uint32_t& pos, uint32_t end, uint32_t length) {
  if (pos >= end) return {};
  const uint32_t start = pos;
  uint32_t p = pos;
  while (p < end) {
    if (data[p] == '\r' && p + 1 < length && data[p + 1] == '\n') {
      pos = p + 2;
      return {reinterpret_cast<const char*>(data + start), p - start};
    }
    ++p;
  }
  pos = end;
  return {reinterpret_cast<const char*>(data + start), end - start};
}

// Finds the first offset i in [from, limit) with data[i] == first and
// (data[i + 1] & mask) == second, or limit; data[limit] must be readable. Both
// markers looked for (the HTML tag and the MP3 frame sync) are such pairs, and the
// detection runs over every free cluster of a volume: testing the pair 16 or 32
// positions at a time leaves only true candidates to the byte tests.
using TFindPair = uint32_t (*)(const uint8_t*, uint32_t, uint32_t, uint8_t, uint8_t, uint8_t);

uint32_t FindPairTail(const uint8_t* data, uint32_t i, uint32_t limit, uint8_t first, uint8_t mask,
                      uint8_t second) {
  for (; i < limit; ++i)
    if (data[i] == first && (data[i + 1] & mask) == second) return i;
  return limit;
}

#if defined(__SSE2__)
uint32_t FindPairSse2(const uint8_t* data, uint32_t from, uint32_t limit, uint8_t first, uint8_t mask,
                      uint8_t second) {
  uint32_t i = from;
  const __m128i f = _mm_set1_epi8(static_cast<char>(first));
  const __m128i m = _mm_set1_epi8(static_cast<char>(mask));
  const __m128i v = _mm_set1_epi8(static_cast<char>(second));
  for (; i < limit && limit - i >= 16; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
    const int hits = _mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(a, f), _mm_cmpeq_epi8(_mm_and_si128(b, m), v)));
    if (hits != 0) return i + static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(hits)));
  }
  return FindPairTail(data, i, limit, first, mask, second);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) uint32_t FindPairAvx2(const uint8_t* data, uint32_t from, uint32_t limit,
                                                      uint8_t first, uint8_t mask, uint8_t second) {
  uint32_t i = from;
  const __m256i f = _mm256_set1_epi8(static_cast<char>(first));
  const __m256i m = _mm256_set1_epi8(static_cast<char>(mask));
  const __m256i v = _mm256_set1_epi8(static_cast<char>(second));
  for (; i < limit && limit - i >= 32; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 1));
    const unsigned hits = static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(a, f), _mm256_cmpeq_epi8(_mm256_and_si256(b, m), v))));
    if (hits != 0) return i + static_cast<uint32_t>(__builtin_ctz(hits));
  }
  return FindPairSse2(data, i, limit, first, mask, second);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// Bit k set: p[k] is the first byte of a pair (p[k + 1] & m == v).
__attribute__((target("avx512f,avx512bw"))) inline uint64_t PairHits512(const uint8_t* p, __m512i f, __m512i m,
                                                                       __m512i v) {
  const __m512i a = _mm512_loadu_si512(p);
  const __m512i b = _mm512_loadu_si512(p + 1);
  return _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(a, f), _mm512_and_si512(b, m), v);
}

__attribute__((target("avx512f,avx512bw"))) uint32_t FindPairAvx512(const uint8_t* data, uint32_t from,
                                                                  uint32_t limit, uint8_t first,
                                                                  uint8_t mask, uint8_t second) {
  uint32_t i = from;
  const __m512i f = _mm512_set1_epi8(static_cast<char>(first));
  const __m512i m = _mm512_set1_epi8(static_cast<char>(mask));
  const __m512i v = _mm512_set1_epi8(static_cast<char>(second));
  // Two blocks a round: candidates are rare, so one test covers both.
  for (; i < limit && limit - i >= 128; i += 128) {
    const uint64_t low = PairHits512(data + i, f, m, v), high = PairHits512(data + i + 64, f, m, v);
    if ((low | high) == 0) continue;
    return low != 0 ? i + static_cast<uint32_t>(__builtin_ctzll(low))
                    : i + 64 + static_cast<uint32_t>(__builtin_ctzll(high));
  }
  for (; i < limit && limit - i >= 64; i += 64) {
    const uint64_t hits = PairHits512(data + i, f, m, v);
    if (hits != 0) return i + static_cast<uint32_t>(__builtin_ctzll(hits));
  }
  return FindPairAvx2(data, i, limit, first, mask, second);
}
#endif

TFindPair ChooseFindPair() {
#if defined(__x86_64__) && defined(__GNUC__)
  if (__builtin_cpu_supports("avx512bw")) return FindPairAvx512;
  if (__builtin_cpu_supports("avx2")) return FindPairAvx2;
#endif
#if defined(__SSE2__)
  return FindPairSse2;
#else
  return FindPairTail;
#endif
}

const TFindPair FindPair = ChooseFindPair();

// Whether data[0, end) holds "SE" or a brace followed by a backslash.
bool HasDxfRtfPair(const uint8_t* data, uint32_t end, uint32_t length) {
  if (end < 2) return false;
#if defined(__SSE2__)
  if (end == 32 && length > 32) {
    // Offsets 0..30 at once (one at 31 would end outside the first 32 bytes).
    auto pairs = [data](int at) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 1));
      const __m128i se = _mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8('S')), _mm_cmpeq_epi8(b, _mm_set1_epi8('E')));
      const __m128i rtf =
          _mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8('{')), _mm_cmpeq_epi8(b, _mm_set1_epi8('\\')));
      return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(se, rtf)));
    };
    return ((pairs(0) | pairs(16) << 16) & 0x7FFFFFFFu) != 0;
  }
#endif
  return FindPair(data, 0, end - 1, 'S', 0xFF, 'E') != end - 1 ||
         FindPair(data, 0, end - 1, '{', 0xFF, '\\') != end - 1;
}

const char* DetectDxfRtf(const uint8_t* data, uint32_t length) {
  const uint32_t end = length < 32 ? length : 32;
  // Every line read lies in the first `end` bytes: without the "SE" of a "SECTION"
  // line or the brace and backslash of "{\rtf" there, no line makes either type.
  if (!HasDxfRtfPair(data, end, length)) return nullptr;
  uint32_t pos = 0;
  std::string_view line = ReadLineAt(data, pos, end, length);
  for (;;) {
    if (line.find('0') != std::string_view::npos) {
      line = ReadLineAt(data, pos, end, length);
      if (line == "SECTION") {
        line = ReadLineAt(data, pos, end, length);
        if (line.find('2') != std::string_view::npos) {
          line = ReadLineAt(data, pos, end, length);
          if (line == "HEADER") return "DXF";
        }
      }
    } else if (line.find("{\\rtf") != std::string_view::npos) {
      return "RTF";
    }
    if (line.empty()) return nullptr;
    line = ReadLineAt(data, pos, end, length);
  }
}

// The MP3 frame syncs of a block, in order, as the marker scan found them; a block
// with more than fit here is searched again by the frame walk.
struct TSyncList {
  static constexpr uint32_t kMax = 256;
  uint32_t Count = 0;
  bool Overflow = false;
  uint32_t At[kMax];
  void Add(uint32_t p) {
    if (Count < kMax) {
      At[Count++] = p;
    } else {
      Overflow = true;
    }
  }
};

// The HTML tag and the MP3 frame sync are both byte pairs, and every free cluster
// is searched for both: one pass finds the two. Returns true when "<HTML>" starts
// at an offset below htmlStop (the scan ends there); otherwise every offset p
// below limit with data[p] == 0xFF and data[p + 1] >= 0xE0 is in syncs.
// data[limit] must be readable; htmlStop <= limit.
using TScanMarkers = bool (*)(const uint8_t*, uint32_t, uint32_t, TSyncList&);

bool IsHtmlAt(const uint8_t* data, uint32_t p, uint32_t htmlStop) {
  return p < htmlStop && std::memcmp(data + p, "<HTML>", 6) == 0;
}

bool ScanMarkersTail(const uint8_t* data, uint32_t i, uint32_t limit, uint32_t htmlStop, TSyncList& syncs) {
  for (; i < limit; ++i) {
    if (data[i] == '<' && data[i + 1] == 'H' && IsHtmlAt(data, i, htmlStop)) return true;
    if (data[i] == 0xFF && (data[i + 1] & 0xE0) == 0xE0) syncs.Add(i);
  }
  return false;
}

// Without the wide registers: the pair search once per marker.
bool ScanMarkersPairs(const uint8_t* data, uint32_t limit, uint32_t htmlStop, TSyncList& syncs) {
  for (uint32_t i = FindPair(data, 0, htmlStop, '<', 0xFF, 'H'); i < htmlStop;
       i = FindPair(data, i + 1, htmlStop, '<', 0xFF, 'H')) {
    if (IsHtmlAt(data, i, htmlStop)) return true;
  }
  for (uint32_t i = FindPair(data, 0, limit, 0xFF, 0xE0, 0xE0); i < limit && !syncs.Overflow;
       i = FindPair(data, i + 1, limit, 0xFF, 0xE0, 0xE0)) {
    syncs.Add(i);
  }
  return false;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Offsets at .. at + 63 whose bit is set in `keep`; true when "<HTML>" starts there.
__attribute__((target("avx2"))) inline bool ScanMarkerBlock(const uint8_t* data, uint32_t at, uint64_t keep,
                                                            uint32_t htmlStop, TSyncList& syncs) {
  const __m256i lt = _mm256_set1_epi8('<'), h = _mm256_set1_epi8('H');
  const __m256i ff = _mm256_set1_epi8(static_cast<char>(0xFF)), e0 = _mm256_set1_epi8(static_cast<char>(0xE0));
  const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
  const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 1));
  const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 32));
  const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 33));
  const __m256i s0 = _mm256_and_si256(_mm256_cmpeq_epi8(a0, ff), _mm256_cmpeq_epi8(_mm256_and_si256(b0, e0), e0));
  const __m256i s1 = _mm256_and_si256(_mm256_cmpeq_epi8(a1, ff), _mm256_cmpeq_epi8(_mm256_and_si256(b1, e0), e0));
  const __m256i t0 = _mm256_and_si256(_mm256_cmpeq_epi8(a0, lt), _mm256_cmpeq_epi8(b0, h));
  const __m256i t1 = _mm256_and_si256(_mm256_cmpeq_epi8(a1, lt), _mm256_cmpeq_epi8(b1, h));
  const __m256i any = _mm256_or_si256(_mm256_or_si256(s0, s1), _mm256_or_si256(t0, t1));
  // One test for both markers: hits are rare in any data.
  if (_mm256_movemask_epi8(any) == 0) return false;
  uint64_t tags = (static_cast<uint32_t>(_mm256_movemask_epi8(t0)) |
                   static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(t1))) << 32) & keep;
  for (; tags != 0; tags &= tags - 1) {
    if (IsHtmlAt(data, at + static_cast<uint32_t>(__builtin_ctzll(tags)), htmlStop)) return true;
  }
  uint64_t marks = (static_cast<uint32_t>(_mm256_movemask_epi8(s0)) |
                    static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(s1))) << 32) & keep;
  for (; marks != 0; marks &= marks - 1) syncs.Add(at + static_cast<uint32_t>(__builtin_ctzll(marks)));
  return false;
}

__attribute__((target("avx2"))) bool ScanMarkersAvx2(const uint8_t* data, uint32_t limit, uint32_t htmlStop,
                                                     TSyncList& syncs) {
  if (limit < 64) return ScanMarkersTail(data, 0, limit, htmlStop, syncs);
  uint32_t i = 0;
  for (; limit - i >= 64; i += 64) {
    if (ScanMarkerBlock(data, i, ~uint64_t{0}, htmlStop, syncs)) return true;
  }
  // The rest as one block ending at limit, without the offsets already seen.
  if (i == limit) return false;
  const uint32_t at = limit - 64;
  return ScanMarkerBlock(data, at, ~uint64_t{0} << (i - at), htmlStop, syncs);
}
#endif

TScanMarkers ChooseScanMarkers() {
#if defined(__x86_64__) && defined(__GNUC__)
  if (__builtin_cpu_supports("avx2")) return ScanMarkersAvx2;
#endif
  return ScanMarkersPairs;
}

const TScanMarkers ScanMarkers = ChooseScanMarkers();

// Bitrates in kbit/s: [MPEG-1?][layer bits][index]. Layer bits 01 = III, 10 = II, 11 = I.
constexpr uint16_t kBitrate[2][4][16] = {
    {
        // MPEG-2 and 2.5
        {},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    },
    {
        // MPEG-1
        {},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    },
};

// Sampling frequencies in Hz by version bits (00 = 2.5, 10 = 2, 11 = 1) and index.
constexpr uint32_t kFrequency[4][3] = {
    {11025, 12000, 8000},
    {0, 0, 0},
    {22050, 24000, 16000},
    {44100, 48000, 32000},
};

bool FrameCheckPasses(const uint8_t* frame, uint32_t frameLength) {
  if ((frame[1] & 0x01) == 0) return true;
  const uint32_t w = static_cast<uint32_t>(frame[4]) | (static_cast<uint32_t>(frame[5]) << 8);
  if (w == 0) return true;
  const uint32_t c = Crc16Bytes(frame + 4, frame + frameLength, 0);
  return c + 8 >= w && c <= w + 8;
}

// The frame walk; without checkSums it skips the check sums of protected frames.
// It visits the same frames either way until a sum fails, and a failed sum ends
// the walk with false, so a walk without sums that gives false decides the answer.
bool WalkMp3Frames(const uint8_t* data, uint32_t length, const TSyncList& syncs, bool checkSums) {
  uint32_t count = 0;
  uint32_t i = 0;
  uint32_t next = 0;  // the first sync in the list not behind i
  while (length > 4 && i < length - 4) {
    // The next frame sync: 0xFF and three more set bits.
    if (syncs.Overflow) {
      i = FindPair(data, i, length - 4, 0xFF, 0xE0, 0xE0);
    } else {
      while (next < syncs.Count && syncs.At[next] < i) ++next;
      i = next < syncs.Count ? syncs.At[next] : length - 4;
    }
    if (i >= length - 4) break;
    const uint32_t frameLength = filedet::Mp3FrameLength(data + i);
    if (frameLength == 0) {
      count = 0;
      break;
    }
    const bool protectedFrame = (data[i + 1] & 0x01) != 0;
    if (protectedFrame && length - i < frameLength) {
      // The check range runs past the block; the rest of the frame is not ours to read.
      break;
    }
    if (checkSums && !FrameCheckPasses(data + i, frameLength)) {
      count = 0;
      break;
    }
    ++count;
    if (length - i <= frameLength) break;
    i += frameLength;
  }
  // At least one good frame per 512 bytes; a short block needs at least one frame.
  const uint32_t needed = length / 512 == 0 ? 1 : length / 512;
  return count >= needed;
}

// Random data holds a frame sync every 2 KiB or so and half of them claim a check
// sum over hundreds of bytes; nearly every such walk fails on a frame header, so
// the sums are summed only for a run of frames long enough to count.
bool DetectMp3(const uint8_t* data, uint32_t length, const TSyncList& syncs) {
  return WalkMp3Frames(data, length, syncs, false) && WalkMp3Frames(data, length, syncs, true);
}

}  // namespace


void Crc16Update(uint8_t value, int bitCount, uint16_t& crc) {
  if (bitCount == 8) {
    crc = static_cast<uint16_t>((crc << 8) ^ kCrc16Table.Entry[0][((crc >> 8) ^ value) & 0xFF]);
    return;
  }
  for (int bit = bitCount - 1; bit >= 0; --bit) {
    const bool dataBit = ((value >> bit) & 1) != 0;
    const bool topBit = (crc & 0x8000) != 0;
    if (topBit != dataBit) {
      crc = static_cast<uint16_t>((crc << 1) ^ 0x8005);
    } else {
      crc = static_cast<uint16_t>(crc << 1);
    }
  }
}

namespace filedet {

uint32_t Mp3FrameLength(const uint8_t* header) {
  const uint8_t b1 = header[1], b2 = header[2], b3 = header[3];
  const unsigned version = (b1 >> 3) & 3;
  const unsigned layer = (b1 >> 1) & 3;
  const unsigned bitrateIndex = (b2 >> 4) & 15;
  const unsigned samplingIndex = (b2 >> 2) & 3;
  if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || samplingIndex == 3 ||
      (b3 & 3) == 2) {
    return 0;
  }
  const uint32_t bitrate = kBitrate[version == 3 ? 1 : 0][layer][bitrateIndex];
  const uint32_t frequency = kFrequency[version][samplingIndex];
  const uint32_t padding = (b2 >> 1) & 1;
  const uint32_t frameLength =
      layer == 3 ? (12000 * bitrate / frequency + padding) * 4 : 144000 * bitrate / frequency + padding;
  return frameLength < 32 ? 0 : frameLength;
}

}  // namespace filedet

bool DetectFileType(const uint8_t* data, uint32_t length, std::string& typeName, uint8_t& matchKind) {
  matchKind = kMatchHeader;
  if (data == nullptr || length == 0) return false;
  auto byte = [&](uint32_t offset) -> int { return offset < length ? data[offset] : -1; };
  auto found = [&](const char* name) {
    typeName = name;
    return true;
  };

  if (byte(0) == 0xFF && byte(1) == 0xD8) return found("JPG");
  if (length >= 2) {
    const unsigned w = data[0] | (data[1] << 8);
    if (w == 0xA5DC || w == 0xA5DB || w == 0xA5EC) return found("DOC");
  }
  if (BytesAt(data, length, 0, "\xD0\xCF\x11\xE0")) return found("DOC");
  if (byte(0) == 0x09 && (byte(1) == 0x04 || byte(1) == 0x02 || byte(1) == 0x00 || byte(1) == 0x08)) {
    return found("XLS");
  }
  if (BytesAt(data, length, 0, "BM")) return found("BMP");
  if (BytesAt(data, length, 0, "GIF8") && (byte(4) == 0x37 || byte(4) == 0x39) && byte(5) == 0x61) {
    return found("GIF");
  }
  if (BytesAt(data, length, 0, "II") || BytesAt(data, length, 0, "MM")) return found("TIF");
  if (BytesAt(data, length, 0, "\x89PNG\r\n\x1A\n")) return found("PNG");
  if (BytesAt(data, length, 0, "RIFF")) {
    if (BytesAt(data, length, 8, "CDR")) return found("CDR");
    if (BytesAt(data, length, 8, "WAVE")) return found("WAV");
    if (BytesAt(data, length, 8, "AVI ")) return found("AVI");
    return found("RIFF");
  }
  if (BytesAt(data, length, 0, "MZ")) return found("EXE");
  {
    const int b0 = byte(0);
    if ((b0 == 0x03 || b0 == 0x83 || b0 == 0xF5 || b0 == 0x8B || b0 == 0x8E) && byte(12) == 0 &&
        byte(13) == 0 && byte(30) == 0 && byte(31) == 0) {
      return found("DBF");
    }
  }
  if (BytesAt(data, length, 0, std::string_view("\x3F\x5F\x03\x00", 4))) return found("HLP");
  if (BytesAt(data, length, 257, std::string_view("ustar\0", 6))) return found("TAR");
  if (BytesAt(data, length, 2, "-lh") || BytesAt(data, length, 2, "-lz")) return found("LZH");
  if (BytesAt(data, length, 0, "PK\x03\x04")) return found("ZIP");
  if (byte(0) == 0x60 && byte(1) == 0xEA) return found("ARJ");
  if (BytesAt(data, length, 0, std::string_view("Rar!\x1A\x07\0", 7))) return found("RAR");
  if (BytesAt(data, length, 0, "%PDF-1.") && (byte(7) == '0' || byte(7) == '1' || byte(7) == '2')) {
    return found("PDF");
  }
  if (BytesAt(data, length, 0, "MThd")) return found("MID");
  if (BytesAt(data, length, 4, "moov")) return found("MOV");
  // A file-type box of a plausible size opens MP4 and current QuickTime files.
  if (BytesAt(data, length, 4, "ftyp") && length >= 12) {
    const uint32_t box = static_cast<uint32_t>(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3];
    if (box >= 16 && box <= 256 && box % 4 == 0) return found(BytesAt(data, length, 8, "qt  ") ? "MOV" : "MP4");
  }
  TSyncList syncs;
  const uint32_t htmlStop = length >= 7 ? length - 6 : 0;  // "<HTML>" may start up to length - 7
  if (length > 4 && ScanMarkers(data, length - 4, htmlStop, syncs)) return found("HTML");
  if (const char* name = DetectDxfRtf(data, length)) return found(name);
  // A tag of an MP3 file: "ID3", a major version from 2 to 4, a size of four 7-bit bytes.
  if (BytesAt(data, length, 0, "ID3") && length >= 10 && data[3] >= 2 && data[3] <= 4 && data[4] != 0xFF &&
      ((data[6] | data[7] | data[8] | data[9]) & 0x80) == 0) {
    return found("MP3");
  }
  if (DetectMp3(data, length, syncs)) {
    matchKind = kMatchContent;
    return found("MP3");
  }
  return false;
}

}  // namespace pelmore
