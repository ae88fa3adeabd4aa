// Per-sector kernels of the FAT-sector test; see fatbound.h for what they count.
#include "recovery/fatbound.h"

#include <cstring>

#include "foundation/helpers.h"

#if defined(__x86_64__) && defined(__GNUC__)
#if !defined(__clang__)
// g++ 12 warns about the deliberately undefined start value inside its own AVX-512 headers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#define PELMORE_X86_KERNELS 1
#endif

// The portable loops get an AVX2 copy from the compiler where it can make one.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define PELMORE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PELMORE_VECTOR_CLONES
#endif

namespace pelmore::fatbound {

namespace {


// 1 when v is a link that may continue a run after a: one more than a, or after an
// entry that is no link. bad is the first value that is no link (the bad marks).
// With Quick, the term of the quick bounds (fatbound.h): without the test of v.
template <typename T, bool Quick = false>
inline uint32_t Term(T a, T v, T bad) {
  const bool linkA = static_cast<T>(a - 1) < static_cast<T>(bad - 1);
  const bool linkV = static_cast<T>(v - 1) < static_cast<T>(bad - 1);
  if constexpr (Quick) return static_cast<uint32_t>(!linkA | (v == static_cast<T>(a + 1)));
  return static_cast<uint32_t>(linkV & (!linkA | (v == static_cast<T>(a + 1))));
}

// --- portable ---

PELMORE_VECTOR_CLONES
bool IsZeroPortable(const uint8_t* b, uint32_t length) {
  uint64_t any = 0;
  uint32_t k = 0;
  for (; k + 8 <= length; k += 8) {
    uint64_t w;
    std::memcpy(&w, b + k, 8);
    any |= w;
  }
  for (; k < length; ++k) any |= b[k];
  return any == 0;
}

template <bool Quick>
inline uint32_t Bound32Loop(const uint8_t* b, uint32_t length) {
  const uint32_t n = length / 4;
  if (n == 0) return 0;
  uint32_t bound = 1;
  for (uint32_t j = 1; j < n; ++j)
    bound += Term<uint32_t, Quick>(LoadLE32(b + 4 * size_t{j - 1}) & 0x0FFFFFFF,
                            LoadLE32(b + 4 * size_t{j}) & 0x0FFFFFFF, 0x0FFFFFF1);
  return bound;
}

template <bool Quick>
inline uint32_t Bound16Loop(const uint8_t* b, uint32_t length) {
  const uint32_t n = length / 2;
  if (n == 0) return 0;
  uint32_t bound = 1;
  for (uint32_t j = 1; j < n; ++j)
    bound += Term<uint16_t, Quick>(LoadLE16(b + 2 * size_t{j - 1}), LoadLE16(b + 2 * size_t{j}), 0xFFF1);
  return bound;
}

inline uint16_t Low12(const uint8_t* p) { return static_cast<uint16_t>(p[0] | ((p[1] & 0x0F) << 8)); }
inline uint16_t High12(const uint8_t* p) { return static_cast<uint16_t>((p[0] >> 4) | (p[1] << 4)); }

// Byte triple k holds entry 2k in its low 12 bits and entry 2k + 1 in its high 12.
// The entries are decoded a block at a time into a small array, the entry before the
// block first, so that both loops vectorise.
template <bool Quick>
inline uint32_t Bound12Loop(const uint8_t* b, uint32_t length) {
  const uint32_t n = static_cast<uint32_t>(uint64_t{length} * 2 / 3);
  if (n == 0) return 0;
  constexpr uint32_t kBlock = 256;  // entries; even, so every block starts a triple
  uint16_t e[kBlock + 1];
  uint32_t bound = 1;
  uint16_t before = 0;
  for (uint32_t j = 0; j < n; j += kBlock) {
    const uint32_t m = n - j < kBlock ? n - j : kBlock;
    const uint8_t* p = b + size_t{j} / 2 * 3;
    e[0] = before;
    const uint32_t pairs = m / 2;
    for (uint32_t k = 0; k < pairs; ++k) {
      const uint8_t* q = p + 3 * size_t{k};
      e[1 + 2 * k] = static_cast<uint16_t>(q[0] | ((q[1] & 0x0F) << 8));
      e[2 + 2 * k] = static_cast<uint16_t>((q[1] >> 4) | (q[2] << 4));
    }
    if (m & 1) e[m] = Low12(p + 3 * size_t{pairs});  // a last entry without its partner
    uint16_t count = 0;
    for (uint32_t i = j == 0 ? 2 : 1; i <= m; ++i) count = static_cast<uint16_t>(count + Term<uint16_t, Quick>(e[i - 1], e[i], 0xFF1));
    bound += count;
    before = e[m];
  }
  return bound;
}

PELMORE_VECTOR_CLONES uint32_t Bound32Portable(const uint8_t* b, uint32_t length) {
  return Bound32Loop<false>(b, length);
}
PELMORE_VECTOR_CLONES uint32_t Bound16Portable(const uint8_t* b, uint32_t length) {
  return Bound16Loop<false>(b, length);
}
PELMORE_VECTOR_CLONES uint32_t Bound12Portable(const uint8_t* b, uint32_t length) {
  return Bound12Loop<false>(b, length);
}
PELMORE_VECTOR_CLONES uint32_t QuickBound32Portable(const uint8_t* b, uint32_t length) {
  return Bound32Loop<true>(b, length);
}
PELMORE_VECTOR_CLONES uint32_t QuickBound16Portable(const uint8_t* b, uint32_t length) {
  return Bound16Loop<true>(b, length);
}
PELMORE_VECTOR_CLONES uint32_t QuickBound12Portable(const uint8_t* b, uint32_t length) {
  return Bound12Loop<true>(b, length);
}

TBounds AllBoundsPortable(const uint8_t* b, uint32_t length) {
  return {Bound32Portable(b, length), Bound16Portable(b, length), Bound12Portable(b, length)};
}

TBounds QuickBoundsPortable(const uint8_t* b, uint32_t length) {
  return {QuickBound32Portable(b, length), QuickBound16Portable(b, length), QuickBound12Portable(b, length)};
}

constexpr TKernels kPortable{"portable",      IsZeroPortable,  Bound32Portable,    Bound16Portable,
                             Bound12Portable, AllBoundsPortable, QuickBoundsPortable};

#ifdef PELMORE_X86_KERNELS

// --- AVX-512 (BW for the 16-bit lanes, VBMI for the FAT12 byte moves) ---
//
// Every lane compares against the value one before it; "x - 1 below bad - 1" (unsigned)
// is the link test, so v - 1 == a is "one more". Masked loads cover the ends of the
// buffer: masked-out bytes are not read. Lane counters are 16 bits wide, so they are
// added up before 65535 steps.

#define PELMORE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

constexpr uint32_t kFlushSteps = 32768;

PELMORE_AVX512 inline uint32_t SumLanes16(__m512i acc) {
  return static_cast<uint32_t>(_mm512_reduce_add_epi32(_mm512_madd_epi16(acc, _mm512_set1_epi16(1))));
}

PELMORE_AVX512
bool IsZero512(const uint8_t* b, uint32_t length) {
  if (length < 64) return IsZeroPortable(b, length);
  __m512i any = _mm512_loadu_si512(b);
  if (_mm512_test_epi64_mask(any, any) != 0) return false;  // data ends the test at once
  uint32_t k = 64;
  for (; k + 192 <= length; k += 192) {
    any = _mm512_ternarylogic_epi64(any, _mm512_loadu_si512(b + k), _mm512_loadu_si512(b + k + 64), 0xFE);
    any = _mm512_or_si512(any, _mm512_loadu_si512(b + k + 128));
  }
  for (; k + 64 <= length; k += 64) any = _mm512_or_si512(any, _mm512_loadu_si512(b + k));
  if (k < length) any = _mm512_or_si512(any, _mm512_loadu_si512(b + length - 64));
  return _mm512_test_epi64_mask(any, any) == 0;
}

// FAT32: the top four bits are no part of an entry. v holds the entries, a the
// entries one before them.
PELMORE_AVX512 inline __m512i Terms32(__m512i acc, __m512i v, __m512i a, __mmask16 m) {
  const __m512i one = _mm512_set1_epi32(1), bits = _mm512_set1_epi32(0x0FFFFFFF),
                limit = _mm512_set1_epi32(0x0FFFFFF0);
  v = _mm512_and_si512(v, bits);
  a = _mm512_and_si512(a, bits);
  const __m512i v1 = _mm512_sub_epi32(v, one), a1 = _mm512_sub_epi32(a, one);
  const __mmask16 linkV = _mm512_mask_cmplt_epu32_mask(m, v1, limit);
  const __mmask16 more = _mm512_mask_cmpeq_epi32_mask(linkV, v1, a);
  const __mmask16 afterEnd = _mm512_mask_cmpge_epu32_mask(linkV, a1, limit);
  return _mm512_mask_add_epi32(acc, more | afterEnd, acc, one);
}

PELMORE_AVX512 inline __m512i Step32(__m512i acc, const uint8_t* p, __mmask16 m) {
  return Terms32(acc, _mm512_maskz_loadu_epi32(m, p), _mm512_maskz_loadu_epi32(m, p - 4), m);
}

PELMORE_AVX512
uint32_t Bound32Avx512(const uint8_t* b, uint32_t length) {
  const uint32_t n = length / 4;
  if (n == 0) return 0;
  __m512i acc = _mm512_setzero_si512();
  uint32_t j = 1;
  for (; j + 16 <= n; j += 16) acc = Step32(acc, b + 4 * size_t{j}, 0xFFFF);
  if (j < n) acc = Step32(acc, b + 4 * size_t{j}, static_cast<__mmask16>((1u << (n - j)) - 1));
  return 1 + static_cast<uint32_t>(_mm512_reduce_add_epi32(acc));
}

PELMORE_AVX512 inline __m512i Terms16(__m512i acc, __m512i v, __m512i a, __mmask32 m) {
  const __m512i one = _mm512_set1_epi16(1), limit = _mm512_set1_epi16(static_cast<short>(0xFFF0));
  const __m512i v1 = _mm512_sub_epi16(v, one), a1 = _mm512_sub_epi16(a, one);
  const __mmask32 linkV = _mm512_mask_cmplt_epu16_mask(m, v1, limit);
  const __mmask32 more = _mm512_mask_cmpeq_epi16_mask(linkV, v1, a);
  const __mmask32 afterEnd = _mm512_mask_cmpge_epu16_mask(linkV, a1, limit);
  return _mm512_mask_add_epi16(acc, more | afterEnd, acc, one);
}

PELMORE_AVX512 inline __m512i Step16(__m512i acc, const uint8_t* p, __mmask32 m) {
  return Terms16(acc, _mm512_maskz_loadu_epi16(m, p), _mm512_maskz_loadu_epi16(m, p - 2), m);
}

PELMORE_AVX512
uint32_t Bound16Avx512(const uint8_t* b, uint32_t length) {
  const uint32_t n = length / 2;
  if (n == 0) return 0;
  __m512i acc = _mm512_setzero_si512();
  uint32_t total = 1, steps = 0;
  uint32_t j = 1;
  for (; j + 32 <= n; j += 32) {
    acc = Step16(acc, b + 2 * size_t{j}, 0xFFFFFFFFu);
    if (++steps == kFlushSteps) {
      total += SumLanes16(acc);
      acc = _mm512_setzero_si512();
      steps = 0;
    }
  }
  if (j < n) acc = Step16(acc, b + 2 * size_t{j}, static_cast<__mmask32>((1u << (n - j)) - 1));
  return total + SumLanes16(acc);
}

// FAT12, 32 entries a step from 50 bytes: the entry before the first (2 bytes), then
// 16 byte triples. Qword q of the permuted bytes holds the 8 bytes from 6q on, i.e. the
// triples of entries 4q .. 4q + 3 with the two bytes before them; a multishift then
// cuts each entry out as a 16-bit "field << 4" with 4 bits of junk below it, once for
// the entries themselves and once for the entries before them. Junk below bit 4 does
// not change "x - 16 below 0xFF00" (a link) nor bits 4..15 (the equality test).
struct TFat12Table {
  alignas(64) uint8_t permute[64], permuteFirst[64], current[64], previous[64];
};

constexpr TFat12Table MakeFat12Table() {
  constexpr uint8_t kCurrent[8] = {12, 20, 24, 32, 36, 44, 48, 56};
  constexpr uint8_t kPrevious[8] = {0, 8, 12, 20, 24, 32, 36, 44};
  TFat12Table t{};
  for (int q = 0; q < 8; ++q)
    for (int r = 0; r < 8; ++r) {
      t.permute[8 * q + r] = static_cast<uint8_t>(6 * q + r);
      // The first step starts at the buffer: no bytes before entry 0 (its lane is not counted).
      t.permuteFirst[8 * q + r] = static_cast<uint8_t>(6 * q + r >= 2 ? 6 * q + r - 2 : 0);
      t.current[8 * q + r] = kCurrent[r];
      t.previous[8 * q + r] = kPrevious[r];
    }
  return t;
}

constexpr TFat12Table kFat12Table = MakeFat12Table();

struct TFat12Consts {
  __m512i permute, permuteFirst, current, previous;
};

PELMORE_AVX512 inline TFat12Consts Fat12Consts() {
  return {_mm512_load_si512(kFat12Table.permute), _mm512_load_si512(kFat12Table.permuteFirst),
          _mm512_load_si512(kFat12Table.current), _mm512_load_si512(kFat12Table.previous)};
}

PELMORE_AVX512 inline __m512i Step12(__m512i acc, const uint8_t* p, __mmask64 bytes,
                                     __m512i permute, const TFat12Consts& c, __mmask32 lanes) {
  const __m512i sixteen = _mm512_set1_epi16(16), limit = _mm512_set1_epi16(static_cast<short>(0xFF00));
  const __m512i raw = _mm512_permutexvar_epi8(permute, _mm512_maskz_loadu_epi8(bytes, p));
  const __m512i v = _mm512_multishift_epi64_epi8(c.current, raw);
  const __m512i a = _mm512_multishift_epi64_epi8(c.previous, raw);
  const __m512i v1 = _mm512_sub_epi16(v, sixteen), a1 = _mm512_sub_epi16(a, sixteen);
  const __mmask32 linkV = _mm512_mask_cmplt_epu16_mask(lanes, v1, limit);
  const __mmask32 more = _mm512_mask_testn_epi16_mask(linkV, _mm512_xor_si512(v1, a),
                                                      _mm512_set1_epi16(static_cast<short>(0xFFF0)));
  const __mmask32 afterEnd = _mm512_mask_cmpge_epu16_mask(linkV, a1, limit);
  return _mm512_mask_add_epi16(acc, more | afterEnd, acc, _mm512_set1_epi16(1));
}

inline __mmask64 FirstBytes(uint64_t count) {
  return count >= 64 ? ~__mmask64{0} : static_cast<__mmask64>((uint64_t{1} << count) - 1);
}

inline __mmask32 FirstLanes(uint32_t count) {
  return count >= 32 ? ~__mmask32{0} : static_cast<__mmask32>((1u << count) - 1);
}

// The FAT12 lane counters of a buffer; total gets what was added up on the way.
PELMORE_AVX512 inline __m512i Acc12(const uint8_t* b, uint32_t length, uint32_t n, uint32_t& total) {
  const TFat12Consts c = Fat12Consts();
  // Entries 0..31 from the buffer start; lane 0 (entry 0) has no entry before it.
  __m512i acc = Step12(_mm512_setzero_si512(), b, FirstBytes(length), c.permuteFirst, c,
                       FirstLanes(n) & ~__mmask32{1});
  uint32_t steps = 0;
  uint32_t j = 32;  // entries j .. j + 31 from the 50 bytes at byte 3j/2 - 2
  for (; j + 32 <= n && size_t{j} * 3 / 2 + 48 <= length; j += 32) {
    acc = Step12(acc, b + size_t{j} * 3 / 2 - 2, FirstBytes(50), c.permute, c, ~__mmask32{0});
    if (++steps == kFlushSteps) {
      total += SumLanes16(acc);
      acc = _mm512_setzero_si512();
      steps = 0;
    }
  }
  if (j < n) {
    const size_t at = size_t{j} * 3 / 2 - 2;
    acc = Step12(acc, b + at, FirstBytes(length - at), c.permute, c, FirstLanes(n - j));
  }
  return acc;
}

PELMORE_AVX512
uint32_t Bound12Avx512(const uint8_t* b, uint32_t length) {
  const uint32_t n = static_cast<uint32_t>(uint64_t{length} * 2 / 3);
  if (n == 0) return 0;
  uint32_t total = 1;
  const __m512i acc = Acc12(b, length, n, total);
  return total + SumLanes16(acc);
}

// FAT16 without lane masks: 1 in a lane whose entry does NOT continue a run. Saturating
// subtractions stand in for the unsigned compares.
PELMORE_AVX512 inline __m512i NotTerms16(__m512i acc, __m512i v, __m512i a) {
  const __m512i one = _mm512_set1_epi16(1), edge = _mm512_set1_epi16(static_cast<short>(0xFFEF));
  const __m512i v1 = _mm512_sub_epi16(v, one), a1 = _mm512_sub_epi16(a, one);
  const __m512i notLinkV = _mm512_subs_epu16(v1, edge);  // 0 when v is a link
  const __m512i afterEnd = _mm512_subs_epu16(a1, edge);  // not 0 when a is no link
  const __m512i keep = _mm512_sub_epi16(_mm512_min_epu16(afterEnd, one), one);  // all ones when a is a link
  const __m512i w = _mm512_ternarylogic_epi32(_mm512_xor_si512(v1, a), keep, notLinkV, 0xEA);  // (x & k) | n
  return _mm512_add_epi16(acc, _mm512_min_epu16(w, one));
}

// FAT32 likewise; "max(x, edge) - edge" is the saturating subtraction.
PELMORE_AVX512 inline __m512i NotTerms32(__m512i acc, __m512i v, __m512i a) {
  const __m512i one = _mm512_set1_epi32(1), bits = _mm512_set1_epi32(0x0FFFFFFF),
                edge = _mm512_set1_epi32(0x0FFFFFEF);
  const __m512i v1 = _mm512_sub_epi32(_mm512_and_si512(v, bits), one);
  const __m512i a0 = _mm512_and_si512(a, bits), a1 = _mm512_sub_epi32(a0, one);
  const __m512i notLinkV = _mm512_sub_epi32(_mm512_max_epu32(v1, edge), edge);
  const __m512i afterEnd = _mm512_sub_epi32(_mm512_max_epu32(a1, edge), edge);
  const __m512i keep = _mm512_sub_epi32(_mm512_min_epu32(afterEnd, one), one);
  const __m512i w = _mm512_ternarylogic_epi32(_mm512_xor_si512(v1, a0), keep, notLinkV, 0xEA);
  return _mm512_add_epi32(acc, _mm512_min_epu32(w, one));
}

// FAT32 and FAT16 from the same 64-byte chunks (16 and 32 entries each), then FAT12.
// Up to 2 MiB no lane counter can overflow; longer buffers take the single bounds.
PELMORE_AVX512
TBounds AllBoundsAvx512(const uint8_t* b, uint32_t length) {
  if (length < 64 || length > (1u << 21))
    return {Bound32Avx512(b, length), Bound16Avx512(b, length), Bound12Avx512(b, length)};
  const uint32_t n32 = length / 4, n16 = length / 2, chunks = length / 64;
  const __m512i zero = _mm512_setzero_si512();
  // Chunk 0: the entries before come from the chunk itself, one lane on; lane 0 has none.
  const __m512i first = _mm512_loadu_si512(b);
  const __m512i wordBefore = _mm512_set_epi16(30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                                              16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0);
  __m512i acc32 = Terms32(zero, first, _mm512_alignr_epi32(first, zero, 15), 0xFFFE);
  __m512i acc16 = Terms16(zero, first, _mm512_permutexvar_epi16(wordBefore, first), 0xFFFFFFFEu);
  // Full chunks count the lanes that do not continue a run: no lane masks there.
  __m512i not32 = zero, not16 = zero;
  for (uint32_t c = 1; c < chunks; ++c) {
    const uint8_t* p = b + 64 * size_t{c};
    const __m512i v = _mm512_loadu_si512(p);
    not32 = NotTerms32(not32, v, _mm512_loadu_si512(p - 4));
    not16 = NotTerms16(not16, v, _mm512_loadu_si512(p - 2));
  }
  acc32 = _mm512_add_epi32(acc32, _mm512_sub_epi32(_mm512_set1_epi32(static_cast<int>(chunks - 1)), not32));
  acc16 = _mm512_add_epi16(acc16, _mm512_sub_epi16(_mm512_set1_epi16(static_cast<short>(chunks - 1)), not16));
  const uint8_t* rest = b + 64 * size_t{chunks};
  if (16 * chunks < n32) acc32 = Step32(acc32, rest, static_cast<__mmask16>((1u << (n32 - 16 * chunks)) - 1));
  if (32 * chunks < n16) acc16 = Step16(acc16, rest, static_cast<__mmask32>((1u << (n16 - 32 * chunks)) - 1));
  uint32_t total12 = 1;
  const __m512i acc12 = Acc12(b, length, static_cast<uint32_t>(uint64_t{length} * 2 / 3), total12);
  return {1 + static_cast<uint32_t>(_mm512_reduce_add_epi32(acc32)), 1 + SumLanes16(acc16),
          total12 + SumLanes16(acc12)};
}

constexpr TKernels kAvx512{"avx512",      IsZero512,     Bound32Avx512,
                           Bound16Avx512, Bound12Avx512, AllBoundsAvx512, nullptr};

// --- AVX2 ---
//
// No unsigned compares and no lane masks: "no link" becomes one signed compare after
// adding a constant that moves the no-link values to the top of the signed range, and
// lanes are masked with vectors. The last step of a bound reloads the last full vector
// of entries and counts only the lanes not counted before, so nothing past the buffer
// is read; inputs too short for one vector take the portable loop.

#define PELMORE_AVX2 __attribute__((target("avx2")))

PELMORE_AVX2 inline __m256i Load256(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

PELMORE_AVX2
bool IsZeroAvx2(const uint8_t* b, uint32_t length) {
  if (length < 32) return IsZeroPortable(b, length);
  __m256i any = Load256(b);
  if (!_mm256_testz_si256(any, any)) return false;
  uint32_t k = 32;
  for (; k + 64 <= length; k += 64) any = _mm256_or_si256(any, _mm256_or_si256(Load256(b + k), Load256(b + k + 32)));
  for (; k + 32 <= length; k += 32) any = _mm256_or_si256(any, Load256(b + k));
  if (k < length) any = _mm256_or_si256(any, Load256(b + length - 32));
  return _mm256_testz_si256(any, any) != 0;
}

// Lanes at or above `from` (0..lanes) of a vector of 32-bit or 16-bit lane indices.
PELMORE_AVX2 inline __m256i LanesFrom32(uint32_t from) {
  return _mm256_cmpgt_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                            _mm256_set1_epi32(static_cast<int>(from) - 1));
}
PELMORE_AVX2 inline __m256i LanesFrom16(uint32_t from) {
  return _mm256_cmpgt_epi16(_mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                            _mm256_set1_epi16(static_cast<short>(static_cast<int>(from) - 1)));
}

PELMORE_AVX2 inline uint32_t SumLanes16Avx2(__m256i acc) {
  const __m256i s = _mm256_madd_epi16(acc, _mm256_set1_epi16(1));
  const __m128i h = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
  const __m128i q = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0x4E));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(q, _mm_shuffle_epi32(q, 0xB1))));
}

// FAT32 on entries shifted left by 4 (the top four bits gone): + 0x7FFFFFF0 turns
// "(v - 1) << 4 at or above 0xFFFFFF00" (no link) into a signed "above 0x7FFFFEFF".
template <bool Quick>
PELMORE_AVX2 inline __m256i Terms32Avx2(__m256i acc, __m256i v, __m256i a, __m256i lanes) {
  const __m256i bias = _mm256_set1_epi32(0x7FFFFFF0), top = _mm256_set1_epi32(0x7FFFFEFF);
  v = _mm256_slli_epi32(v, 4);
  a = _mm256_slli_epi32(a, 4);
  const __m256i endV = _mm256_cmpgt_epi32(_mm256_add_epi32(v, bias), top);
  const __m256i endA = _mm256_cmpgt_epi32(_mm256_add_epi32(a, bias), top);
  const __m256i more = _mm256_cmpeq_epi32(_mm256_sub_epi32(v, a), _mm256_set1_epi32(16));
  const __m256i cont = _mm256_or_si256(endA, more);
  const __m256i term = Quick ? cont : _mm256_andnot_si256(endV, cont);
  return _mm256_sub_epi32(acc, _mm256_and_si256(term, lanes));
}

template <bool Quick>
PELMORE_AVX2 inline __m256i Step32Avx2(__m256i acc, const uint8_t* p, __m256i lanes) {
  return Terms32Avx2<Quick>(acc, Load256(p), Load256(p - 4), lanes);
}

// The FAT32 entries from j on (n at least 9), added to the counters in acc.
template <bool Quick>
PELMORE_AVX2 inline uint32_t Finish32Avx2(const uint8_t* b, uint32_t n, uint32_t j, __m256i acc) {
  const __m256i all = _mm256_set1_epi32(-1);
  for (; j + 8 <= n; j += 8) acc = Step32Avx2<Quick>(acc, b + 4 * size_t{j}, all);
  if (j < n) acc = Step32Avx2<Quick>(acc, b + 4 * size_t{n - 8}, LanesFrom32(j - (n - 8)));
  const __m128i h = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  const __m128i q = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0x4E));
  return 1 + static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(q, _mm_shuffle_epi32(q, 0xB1))));
}

template <bool Quick>
PELMORE_AVX2 inline uint32_t Bound32Avx2Impl(const uint8_t* b, uint32_t length) {
  const uint32_t n = length / 4;
  if (n < 9) return Quick ? QuickBound32Portable(b, length) : Bound32Portable(b, length);
  return Finish32Avx2<Quick>(b, n, 1, _mm256_setzero_si256());
}

PELMORE_AVX2 uint32_t Bound32Avx2(const uint8_t* b, uint32_t length) {
  return Bound32Avx2Impl<false>(b, length);
}

// FAT16: + 0x800F puts the no-link values 0 and 0xFFF1.. 0xFFFF below 0x8010 (signed).
template <bool Quick>
PELMORE_AVX2 inline __m256i Terms16Avx2(__m256i acc, __m256i v, __m256i a, __m256i lanes) {
  const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x800F)),
                low = _mm256_set1_epi16(static_cast<short>(0x8010));
  const __m256i endV = _mm256_cmpgt_epi16(low, _mm256_add_epi16(v, bias));
  const __m256i endA = _mm256_cmpgt_epi16(low, _mm256_add_epi16(a, bias));
  const __m256i more = _mm256_cmpeq_epi16(_mm256_sub_epi16(v, a), _mm256_set1_epi16(1));
  const __m256i cont = _mm256_or_si256(endA, more);
  const __m256i term = Quick ? cont : _mm256_andnot_si256(endV, cont);
  return _mm256_sub_epi16(acc, _mm256_and_si256(term, lanes));
}

template <bool Quick>
PELMORE_AVX2 inline __m256i Step16Avx2(__m256i acc, const uint8_t* p, __m256i lanes) {
  return Terms16Avx2<Quick>(acc, Load256(p), Load256(p - 2), lanes);
}

// The FAT16 entries from j on (n at least 17); acc has counted `steps` vectors.
template <bool Quick>
PELMORE_AVX2 inline uint32_t Finish16Avx2(const uint8_t* b, uint32_t n, uint32_t j, __m256i acc,
                                          uint32_t steps) {
  const __m256i all = _mm256_set1_epi16(-1);
  uint32_t total = 1;
  for (; j + 16 <= n; j += 16) {
    acc = Step16Avx2<Quick>(acc, b + 2 * size_t{j}, all);
    if (++steps >= kFlushSteps) {
      total += SumLanes16Avx2(acc);
      acc = _mm256_setzero_si256();
      steps = 0;
    }
  }
  if (j < n) acc = Step16Avx2<Quick>(acc, b + 2 * size_t{n - 16}, LanesFrom16(j - (n - 16)));
  return total + SumLanes16Avx2(acc);
}

template <bool Quick>
PELMORE_AVX2 inline uint32_t Bound16Avx2Impl(const uint8_t* b, uint32_t length) {
  const uint32_t n = length / 2;
  if (n < 17) return Quick ? QuickBound16Portable(b, length) : Bound16Portable(b, length);
  return Finish16Avx2<Quick>(b, n, 1, _mm256_setzero_si256(), 0);
}

PELMORE_AVX2 uint32_t Bound16Avx2(const uint8_t* b, uint32_t length) {
  return Bound16Avx2Impl<false>(b, length);
}

// FAT12, 16 entries a step: the low 128-bit lane holds the 16 bytes from 2 before entry
// j (even), the high lane the 16 bytes from byte 3j/2 + 8 (entries j + 7 .. j + 15). A
// byte shuffle makes words of each entry and of the entry before it; a multiply by 16
// or 1 leaves "field << 4" with 4 bits of junk below (odd entries), as in the AVX-512
// set. + 0x7FF0 makes "x - 16 at or above 0xFF00" (no link) a signed "above 0x7EFF".
struct TFat12Avx2Table {
  alignas(32) int8_t current[32], previous[32], currentFirst[16], previousFirst[16];
};

constexpr TFat12Avx2Table MakeFat12Avx2Table() {
  TFat12Avx2Table t{};
  for (int i = 0; i < 8; ++i) {
    const int low = 2 + 3 * i / 2, high = 4 + 3 * i / 2;  // entry i and 8 + i in each lane
    const int lowBefore = i == 0 ? 0 : 2 + 3 * (i - 1) / 2, highBefore = i == 0 ? 2 : 4 + 3 * (i - 1) / 2;
    t.current[2 * i] = static_cast<int8_t>(low);
    t.current[2 * i + 1] = static_cast<int8_t>(low + 1);
    t.current[16 + 2 * i] = static_cast<int8_t>(high);
    t.current[16 + 2 * i + 1] = static_cast<int8_t>(high + 1);
    t.previous[2 * i] = static_cast<int8_t>(lowBefore);
    t.previous[2 * i + 1] = static_cast<int8_t>(lowBefore + 1);
    t.previous[16 + 2 * i] = static_cast<int8_t>(highBefore);
    t.previous[16 + 2 * i + 1] = static_cast<int8_t>(highBefore + 1);
    // At the buffer start the low lane begins at entry 0 itself: two bytes earlier, and
    // entry 0 has no entry before it (its lane is not counted).
    t.currentFirst[2 * i] = static_cast<int8_t>(low - 2);
    t.currentFirst[2 * i + 1] = static_cast<int8_t>(low - 1);
    t.previousFirst[2 * i] = static_cast<int8_t>(i == 0 ? -128 : lowBefore - 2);
    t.previousFirst[2 * i + 1] = static_cast<int8_t>(i == 0 ? -128 : lowBefore - 1);
  }
  return t;
}

constexpr TFat12Avx2Table kFat12Avx2Table = MakeFat12Avx2Table();

// Entries j .. j + 15 (j even) from the low lane at `low` and the high lane at `high`.
template <bool Quick>
PELMORE_AVX2 inline __m256i Step12Avx2(__m256i acc, const uint8_t* low, const uint8_t* high,
                                      __m256i current, __m256i previous, __m256i lanes) {
  const __m256i bias = _mm256_set1_epi16(0x7FF0), top = _mm256_set1_epi16(0x7EFF);
  const __m256i scaleCurrent = _mm256_set1_epi32(0x00010010), scalePrevious = _mm256_set1_epi32(0x00100001);
  const __m256i raw = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
  const __m256i v = _mm256_mullo_epi16(_mm256_shuffle_epi8(raw, current), scaleCurrent);
  const __m256i a = _mm256_mullo_epi16(_mm256_shuffle_epi8(raw, previous), scalePrevious);
  const __m256i biased = _mm256_add_epi16(v, bias);
  const __m256i endV = _mm256_cmpgt_epi16(biased, top);
  const __m256i endA = _mm256_cmpgt_epi16(_mm256_add_epi16(a, bias), top);
  const __m256i more = _mm256_cmpeq_epi16(
      _mm256_and_si256(_mm256_xor_si256(biased, a), _mm256_set1_epi16(static_cast<short>(0xFFF0))),
      _mm256_set1_epi16(static_cast<short>(0x8000)));
  const __m256i cont = _mm256_or_si256(endA, more);
  const __m256i term = Quick ? cont : _mm256_andnot_si256(endV, cont);
  return _mm256_sub_epi16(acc, _mm256_and_si256(term, lanes));
}

template <bool Quick>
PELMORE_AVX2 inline uint32_t Bound12Avx2Impl(const uint8_t* b, uint32_t length) {
  const uint32_t n = static_cast<uint32_t>(uint64_t{length} * 2 / 3);
  if (n < 18) return Quick ? QuickBound12Portable(b, length) : Bound12Portable(b, length);
  const TFat12Avx2Table& t = kFat12Avx2Table;
  const __m256i current = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.current));
  const __m256i previous = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.previous));
  const __m256i currentFirst = _mm256_inserti128_si256(
      current, _mm_load_si128(reinterpret_cast<const __m128i*>(t.currentFirst)), 0);
  const __m256i previousFirst = _mm256_inserti128_si256(
      previous, _mm_load_si128(reinterpret_cast<const __m128i*>(t.previousFirst)), 0);
  const __m256i all = _mm256_set1_epi16(-1);
  // Entries 0 .. 15; entry 0 has no entry before it.
  __m256i acc = Step12Avx2<Quick>(_mm256_setzero_si256(), b, b + 8, currentFirst, previousFirst, LanesFrom16(1));
  uint32_t total = 1, steps = 0;
  const uint32_t pairs = n & ~1u;  // a lone last entry is added below
  uint32_t j = 16;
  for (; j + 16 <= pairs; j += 16) {
    const uint8_t* p = b + size_t{j} * 3 / 2;
    acc = Step12Avx2<Quick>(acc, p - 2, p + 8, current, previous, all);
    if (++steps == kFlushSteps) {
      total += SumLanes16Avx2(acc);
      acc = _mm256_setzero_si256();
      steps = 0;
    }
  }
  if (j < pairs) {  // the last 16 entries again, from an even entry at least 2 on
    const uint8_t* p = b + size_t{pairs - 16} * 3 / 2;
    acc = Step12Avx2<Quick>(acc, p - 2, p + 8, current, previous, LanesFrom16(j - (pairs - 16)));
  }
  if (n & 1) {
    const uint8_t* p = b + size_t{pairs} * 3 / 2;
    total += Term<uint16_t, Quick>(High12(p - 2), Low12(p), 0xFF1);
  }
  return total + SumLanes16Avx2(acc);
}

PELMORE_AVX2 uint32_t Bound12Avx2(const uint8_t* b, uint32_t length) {
  return Bound12Avx2Impl<false>(b, length);
}

// FAT32 and FAT16 from the same loads: for entries from byte 4 (FAT32) and byte 2
// (FAT16) on, the entries before both start at the same byte. Then FAT12.
template <bool Quick>
PELMORE_AVX2 inline TBounds AllBoundsAvx2Impl(const uint8_t* b, uint32_t length) {
  if (length < 64)
    return {Bound32Avx2Impl<Quick>(b, length), Bound16Avx2Impl<Quick>(b, length), Bound12Avx2Impl<Quick>(b, length)};
  const __m256i all = _mm256_set1_epi32(-1);
  __m256i acc32 = _mm256_setzero_si256(), acc16 = _mm256_setzero_si256();
  uint32_t c = 0;
  for (; 32 * size_t{c} + 36 <= length && c < kFlushSteps; ++c) {
    const uint8_t* p = b + 32 * size_t{c};
    const __m256i before = Load256(p);
    acc32 = Terms32Avx2<Quick>(acc32, Load256(p + 4), before, all);
    acc16 = Terms16Avx2<Quick>(acc16, Load256(p + 2), before, all);
  }
  return {Finish32Avx2<Quick>(b, length / 4, 1 + 8 * c, acc32),
          Finish16Avx2<Quick>(b, length / 2, 1 + 16 * c, acc16, c), Bound12Avx2Impl<Quick>(b, length)};
}

PELMORE_AVX2 TBounds AllBoundsAvx2(const uint8_t* b, uint32_t length) {
  return AllBoundsAvx2Impl<false>(b, length);
}

PELMORE_AVX2 TBounds QuickBoundsAvx2(const uint8_t* b, uint32_t length) {
  return AllBoundsAvx2Impl<true>(b, length);
}

constexpr TKernels kAvx2{"avx2",      IsZeroAvx2,    Bound32Avx2,  Bound16Avx2,
                         Bound12Avx2, AllBoundsAvx2, QuickBoundsAvx2};

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool HasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}

#endif  // PELMORE_X86_KERNELS

}  // namespace

const TKernels& Portable() { return kPortable; }

std::vector<const TKernels*> Available() {
  std::vector<const TKernels*> sets{&kPortable};
#ifdef PELMORE_X86_KERNELS
  if (HasAvx2()) sets.push_back(&kAvx2);
  if (HasAvx512()) sets.push_back(&kAvx512);
#endif
  return sets;
}

const TKernels& Active() {
  static const TKernels* const chosen = Available().back();
  return *chosen;
}

}  // namespace pelmore::fatbound
