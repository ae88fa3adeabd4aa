// Per-sector kernels of the FAT-sector test; see fatbound.h for what they count.
#include "recovery/fatbound.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#if !defined(__clang__)
// g++ 12 warns about the deliberately undefined start value inside its own AVX-512 headers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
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

inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Load32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// 1 when v is a link that may continue a run after a: one more than a, or after an
// entry that is no link. bad is the first value that is no link (the bad marks).
template <typename T>
inline uint32_t Term(T a, T v, T bad) {
  const bool linkA = static_cast<T>(a - 1) < static_cast<T>(bad - 1);
  const bool linkV = static_cast<T>(v - 1) < static_cast<T>(bad - 1);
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

PELMORE_VECTOR_CLONES
uint32_t Bound32Portable(const uint8_t* b, uint32_t length) {
  const uint32_t n = length / 4;
  if (n == 0) return 0;
  uint32_t bound = 1;
  for (uint32_t j = 1; j < n; ++j)
    bound += Term<uint32_t>(Load32(b + 4 * size_t{j - 1}) & 0x0FFFFFFF,
                            Load32(b + 4 * size_t{j}) & 0x0FFFFFFF, 0x0FFFFFF1);
  return bound;
}

PELMORE_VECTOR_CLONES
uint32_t Bound16Portable(const uint8_t* b, uint32_t length) {
  const uint32_t n = length / 2;
  if (n == 0) return 0;
  uint32_t bound = 1;
  for (uint32_t j = 1; j < n; ++j)
    bound += Term<uint16_t>(Load16(b + 2 * size_t{j - 1}), Load16(b + 2 * size_t{j}), 0xFFF1);
  return bound;
}

inline uint16_t Low12(const uint8_t* p) { return static_cast<uint16_t>(p[0] | ((p[1] & 0x0F) << 8)); }
inline uint16_t High12(const uint8_t* p) { return static_cast<uint16_t>((p[0] >> 4) | (p[1] << 4)); }

// Byte triple k holds entry 2k in its low 12 bits and entry 2k + 1 in its high 12.
PELMORE_VECTOR_CLONES
uint32_t Bound12Portable(const uint8_t* b, uint32_t length) {
  const uint32_t n = static_cast<uint32_t>(uint64_t{length} * 2 / 3);
  if (n == 0) return 0;
  constexpr uint16_t bad = 0xFF1;
  const uint32_t triples = n / 2;
  uint32_t bound = 1;
  if (triples > 0) bound += Term<uint16_t>(Low12(b), High12(b + 1), bad);
  for (uint32_t k = 1; k < triples; ++k) {
    const uint8_t* p = b + 3 * size_t{k};
    const uint16_t before = High12(p - 2), even = Low12(p), odd = High12(p + 1);
    bound += Term<uint16_t>(before, even, bad) + Term<uint16_t>(even, odd, bad);
  }
  if ((n & 1) && triples > 0) {  // a last entry without its partner
    const uint8_t* p = b + 3 * size_t{triples};
    bound += Term<uint16_t>(High12(p - 2), Low12(p), bad);
  }
  return bound;
}

constexpr TKernels kPortable{"portable", IsZeroPortable, Bound32Portable, Bound16Portable,
                             Bound12Portable};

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

// FAT32: the top four bits are no part of an entry.
PELMORE_AVX512 inline __m512i Step32(__m512i acc, const uint8_t* p, __mmask16 m) {
  const __m512i one = _mm512_set1_epi32(1), bits = _mm512_set1_epi32(0x0FFFFFFF),
                limit = _mm512_set1_epi32(0x0FFFFFF0);
  const __m512i v = _mm512_and_si512(_mm512_maskz_loadu_epi32(m, p), bits);
  const __m512i a = _mm512_and_si512(_mm512_maskz_loadu_epi32(m, p - 4), bits);
  const __m512i v1 = _mm512_sub_epi32(v, one), a1 = _mm512_sub_epi32(a, one);
  const __mmask16 linkV = _mm512_mask_cmplt_epu32_mask(m, v1, limit);
  const __mmask16 more = _mm512_mask_cmpeq_epi32_mask(linkV, v1, a);
  const __mmask16 afterEnd = _mm512_mask_cmpge_epu32_mask(linkV, a1, limit);
  return _mm512_mask_add_epi32(acc, more | afterEnd, acc, one);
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

PELMORE_AVX512 inline __m512i Step16(__m512i acc, const uint8_t* p, __mmask32 m) {
  const __m512i one = _mm512_set1_epi16(1), limit = _mm512_set1_epi16(static_cast<short>(0xFFF0));
  const __m512i v = _mm512_maskz_loadu_epi16(m, p), a = _mm512_maskz_loadu_epi16(m, p - 2);
  const __m512i v1 = _mm512_sub_epi16(v, one), a1 = _mm512_sub_epi16(a, one);
  const __mmask32 linkV = _mm512_mask_cmplt_epu16_mask(m, v1, limit);
  const __mmask32 more = _mm512_mask_cmpeq_epi16_mask(linkV, v1, a);
  const __mmask32 afterEnd = _mm512_mask_cmpge_epu16_mask(linkV, a1, limit);
  return _mm512_mask_add_epi16(acc, more | afterEnd, acc, one);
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

PELMORE_AVX512
uint32_t Bound12Avx512(const uint8_t* b, uint32_t length) {
  const uint32_t n = static_cast<uint32_t>(uint64_t{length} * 2 / 3);
  if (n == 0) return 0;
  const TFat12Consts c = Fat12Consts();
  // Entries 0..31 from the buffer start; lane 0 (entry 0) has no entry before it.
  __m512i acc = Step12(_mm512_setzero_si512(), b, FirstBytes(length), c.permuteFirst, c,
                       FirstLanes(n) & ~__mmask32{1});
  uint32_t total = 1, steps = 0;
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
  return total + SumLanes16(acc);
}

constexpr TKernels kAvx512{"avx512", IsZero512, Bound32Avx512, Bound16Avx512, Bound12Avx512};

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
  if (HasAvx512()) sets.push_back(&kAvx512);
#endif
  return sets;
}

const TKernels& Active() {
  static const TKernels* const chosen = Available().back();
  return *chosen;
}

}  // namespace pelmore::fatbound
