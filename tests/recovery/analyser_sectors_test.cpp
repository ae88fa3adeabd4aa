// Sector tests of the reconstruction: FAT sectors, FAT starts, directory sectors,
// sub-directory starts, root buffers, and the geometry the analysis derives.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "recovery/analyser.h"
#include "recovery/fatbound.h"
#include "storage/device.h"
#include "storage/lostdrives.h"

namespace pelmore {
namespace {

using Sector = std::vector<uint8_t>;

// Writes entry index in the layout of the type: 3 is four little-endian bytes, 2 is two, and
// anything else is FAT12, where two entries share three bytes.
void SetEntry(Sector& s, uint32_t index, uint8_t type, uint32_t value) {
  switch (type) {
    case 3:
      for (int i = 0; i < 4; ++i) s[4 * index + i] = static_cast<uint8_t>(value >> (8 * i));
      break;
    case 2:
      s[2 * index] = static_cast<uint8_t>(value);
      s[2 * index + 1] = static_cast<uint8_t>(value >> 8);
      break;
    default: {
      // A FAT12 entry starts at byte index × 1.5 rounded down; entry 5 keeps the top twelve bits
      // of the word at bytes 7 and 8, and entry 4 the low twelve bits of bytes 6 and 7, so both
      // share byte 7.
      const size_t off = index + index / 2;
      uint16_t w = static_cast<uint16_t>(s[off] | (s[off + 1] << 8));
      if (index & 1)
        w = static_cast<uint16_t>((w & 0x000F) | ((value & 0xFFF) << 4));
      else
        w = static_cast<uint16_t>((w & 0xF000) | (value & 0xFFF));
      s[off] = static_cast<uint8_t>(w);
      s[off + 1] = static_cast<uint8_t>(w >> 8);
    }
  }
}

// 512 bytes hold 128 FAT32, 256 FAT16 or 341 whole FAT12 entries.
uint32_t Entries(uint8_t type, uint32_t length) {
  return type == 3 ? length / 4 : type == 2 ? length / 2 : length * 2 / 3;
}

// A FAT sector of one type: chains stored in one piece, each ending in an end mark.
Sector ChainSector(uint8_t type, uint32_t firstValue, bool start, uint32_t runLength = 1000,
                   uint32_t length = 512) {
  Sector s(length, 0);
  const uint32_t n = Entries(type, length);
  const uint32_t eoc = type == 3 ? 0x0FFFFFFF : type == 2 ? 0xFFFF : 0xFFF;
  uint32_t j = 0;
  // A table start gets the media marker in entry 0 and an end mark in entry 1, as the first sector
  // of a FAT holds.
  if (start) {
    SetEntry(s, 0, type, type == 3 ? 0x0FFFFFF8 : type == 2 ? 0xFFF8 : 0xFF8);
    SetEntry(s, 1, type, eoc);
    j = 2;
  }
  uint32_t v = firstValue;
  // Every runLength-th entry is an end mark and the others count up from firstValue; the counter
  // skips the end marks, so runLength 3 from 100 gives 100, 101, end, 102, 103, end.
  for (uint32_t k = 0; j < n; ++j, ++k) SetEntry(s, j, type, (k + 1) % runLength == 0 ? eoc : v++);
  return s;
}

// The test as first written: every link compared with every other entry.
bool AllPairsIsFATSector(const uint8_t* b, uint32_t length, uint8_t& type, bool& start) {
  // Sorts an entry into free (2), link (1), bad or reserved (4, the seven values from the bad mark
  // up) or end mark (8); on FAT12 0xFF7 is 4 and 0xFF8 is 8.
  auto classify = [](uint8_t t, uint32_t v) -> int {
    const uint32_t bad = t == 1 ? 0xFF1 : t == 2 ? 0xFFF1 : 0x0FFFFFF1;
    if (v == 0) return 2;
    if (v < bad) return 1;
    return v < bad + 7 ? 4 : 8;
  };
  // Types are tried from 32 bits down to 12, and the first that passes wins.
  for (uint8_t t : {uint8_t{3}, uint8_t{2}, uint8_t{1}}) {
    const bool st = TFATAnalyser::IsFATStart(b, length, t);
    const uint32_t n = Entries(t, length);
    const uint32_t first = st ? 2 : 0;
    uint32_t prev = 0, links = 0;
    for (uint32_t j = first; j < n; ++j) {
      const uint32_t v = TFATAnalyser::GetBufferFATEntry(b, length, j, t);
      const int kind = classify(t, v);
      // An end mark closes a run, so the next link counts only if it is 1; free and bad entries
      // leave the previous link in place.
      if (kind == 8) {
        prev = 0;
      } else if (kind == 1) {
        int same = 0;
        for (uint32_t k = first; k < n; ++k)
          if (k != j && TFATAnalyser::GetBufferFATEntry(b, length, k, t) == v) ++same;
        // A value found in five other entries, six in all, rules the type out for the whole
        // sector; five in all does not, the line the fiveTimes and sixTimes cases draw.
        if (same > 4) {
          links = 0;
          break;
        }
        if (v == prev + 1) ++links;
        prev = v;
      }
    }
    // More than 16 links that continue the link before are needed.
    if (links > 16) {
      type = t;
      start = st;
      return true;
    }
  }
  return false;
}

// One sector and the answer IsFATSector must give; type and start are compared only when isFat is
// true.
struct FatCase {
  const char* name;
  Sector sector;
  bool isFat;
  uint8_t type;
  bool start;
};

TEST(AnalyserSectorTests, RecognisesFatSectorsByTheirLinks) {
  // Runs are longer than the sector, so all 256 entries are consecutive links 100 to 355.
  Sector fat16 = ChainSector(2, 100, false);
  Sector sixTimes = fat16;
  // 4711 appears in no other entry, so exactly six entries hold it.
  for (uint32_t j = 100; j < 106; ++j) SetEntry(sixTimes, j, 2, 4711);
  Sector fiveTimes = fat16;
  for (uint32_t j = 100; j < 105; ++j) SetEntry(fiveTimes, j, 2, 4711);
  Sector skipping(512, 0);  // every file fragmented: no link continues the one before
  // Each value is 3 above the one before, so no link continues its predecessor.
  for (uint32_t j = 0; j < 256; ++j) SetEntry(skipping, j, 2, 100 + 3 * j);
  Sector fat12 = ChainSector(1, 3, true);
  fat12[0] = 0xF0;  // F0 FF FF: media F0 on a floppy
  fat12[1] = 0xFF;
  fat12[2] = 0xFF;
  const std::vector<FatCase> cases = {
      {"consecutive FAT16 links", fat16, true, 2, false},
      {"FAT16 first sector", ChainSector(2, 3, true), true, 2, true},
      {"FAT32 first sector", ChainSector(3, 3, true), true, 3, true},
      {"FAT12 first sector F0 FF FF", fat12, true, 1, true},
      {"one link value six times", sixTimes, false, 0, false},
      {"one link value five times", fiveTimes, true, 2, false},
      {"links that skip", skipping, false, 0, false},
      {"all zeros", Sector(512, 0), false, 0, false},
      {"all 0xFF", Sector(512, 0xFF), false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t type = 0;
    bool start = false;
    EXPECT_EQ(TFATAnalyser::IsFATSector(c.sector.data(), 512, type, start), c.isFat);
    if (c.isFat) {
      EXPECT_EQ(type, c.type);
      EXPECT_EQ(start, c.start);
    }
  }
}

TEST(AnalyserSectorTests, FatStartNeedsAMediaDescriptorWithAllHigherBitsSet) {
  // FAT12 media F0 and F8 followed by FF FF pass, and FF and F7 fail. FAT16 needs FF in its second
  // byte. FAT32 needs FF FF 0F after the media byte, and FE passes there as media. Type 0 fails.
  struct Start { std::array<uint8_t, 4> bytes; uint8_t type; bool ok; };
  const Start cases[] = {
      {{0xF0, 0xFF, 0xFF, 0x00}, 1, true},  {{0xF8, 0xFF, 0xFF, 0x00}, 1, true},
      {{0xFF, 0xFF, 0xFF, 0x00}, 1, false}, {{0xF7, 0xFF, 0xFF, 0x00}, 1, false},
      {{0xF8, 0xFF, 0x00, 0x00}, 2, true},  {{0xF8, 0xFE, 0x00, 0x00}, 2, false},
      {{0xF8, 0xFF, 0xFF, 0x0F}, 3, true},  {{0xF8, 0xFF, 0xFF, 0xFF}, 3, false},
      {{0xFE, 0xFF, 0xFF, 0x0F}, 3, true},  {{0xF8, 0xFF, 0xFF, 0x0F}, 0, false},
  };
  for (const auto& c : cases) {
    Sector s(512, 0);
    std::memcpy(s.data(), c.bytes.data(), 4);
    EXPECT_EQ(TFATAnalyser::IsFATStart(s.data(), 512, c.type), c.ok)
        << "type " << int(c.type) << " bytes " << std::hex << int(c.bytes[0]) << " "
        << int(c.bytes[1]) << " " << int(c.bytes[2]) << " " << int(c.bytes[3]);
  }
}

TEST(AnalyserSectorTests, FatEntriesOfEachTypeAndOutsideTheBuffer) {
  Sector s(512, 0);
  // Entries 4 and 5 share byte 7, so writing and reading both checks that neither half disturbs
  // the other.
  SetEntry(s, 4, 1, 0xABC);
  SetEntry(s, 5, 1, 0x123);
  EXPECT_EQ(TFATAnalyser::GetBufferFATEntry(s.data(), 512, 4, 1), 0xABCu);
  EXPECT_EQ(TFATAnalyser::GetBufferFATEntry(s.data(), 512, 5, 1), 0x123u);
  SetEntry(s, 100, 3, 0xF0000005);  // top four bits are not part of the entry
  EXPECT_EQ(TFATAnalyser::GetBufferFATEntry(s.data(), 512, 100, 3), 0x00000005u);
  // Index 128 on FAT32 and 256 on FAT16 are one past the last entry of 512 bytes, and read as 0.
  EXPECT_EQ(TFATAnalyser::GetBufferFATEntry(s.data(), 512, 128, 3), 0u);
  EXPECT_EQ(TFATAnalyser::GetBufferFATEntry(s.data(), 512, 256, 2), 0u);
  EXPECT_EQ(TFATAnalyser::GetBufferFATEntry(s.data(), 7, 4, 1), 0u);  // straddles the end

  uint8_t rec[32];
  uint32_t index = 15;
  // Record 15 is the last 32-byte record of 512 bytes: it is copied and the index moves to 16; at
  // 16 nothing is left, false comes back and the index stays.
  EXPECT_TRUE(TFATAnalyser::GetBufferRecord(s.data(), 512, rec, index));
  EXPECT_EQ(index, 16u);
  EXPECT_FALSE(TFATAnalyser::GetBufferRecord(s.data(), 512, rec, index));
  EXPECT_EQ(index, 16u);
}

// The fast test and the all-pairs test agree on random sectors, on FAT sectors of
// every type, and on FAT sectors with values repeated around the limit of five.
TEST(AnalyserSectorTests, FastFatTestEqualsAllPairsComparison) {
  std::mt19937 rng(20240517);
  int fats = 0, checked = 0;
  // An ASSERT inside the lambda only leaves the lambda, so the loop below checks HasFatalFailure
  // to stop.
  auto check = [&](const Sector& s) {
    uint8_t t1 = 0, t2 = 0;
    bool s1 = false, s2 = false;
    const bool a = TFATAnalyser::IsFATSector(s.data(), static_cast<uint32_t>(s.size()), t1, s1);
    const bool b = AllPairsIsFATSector(s.data(), static_cast<uint32_t>(s.size()), t2, s2);
    ASSERT_EQ(a, b) << "sector " << checked;
    if (a) {
      ASSERT_EQ(t1, t2);
      ASSERT_EQ(s1, s2);
      ++fats;
    }
    ++checked;
  };
  for (int i = 0; i < 300; ++i) {
    Sector s(512);
    for (auto& b : s) b = static_cast<uint8_t>(rng());
    check(s);
  }
  // Crafted sectors get a random type, a quarter of them 1024 bytes with the upper half
  // zero-filled as free entries, runs of 3 to 42 entries, then up to 11 edits.
  for (int i = 0; i < 1500; ++i) {
    const uint8_t type = static_cast<uint8_t>(1 + rng() % 3);
    const uint32_t length = (rng() % 4 == 0) ? 1024 : 512;
    Sector s = ChainSector(type, 2 + rng() % 5000, rng() % 2, 3 + rng() % 40);
    s.resize(length, 0);
    const uint32_t n = Entries(type, length);
    const int edits = static_cast<int>(rng() % 12);
    // One repeated value per sector, so several edits can push its count across the limit of five
    // other entries.
    const uint32_t repeated = 2 + rng() % 5000;
    for (int e = 0; e < edits; ++e) {
      const uint32_t j = rng() % n;
      switch (rng() % 4) {
        case 0: SetEntry(s, j, type, 0); break;           // free
        case 1: SetEntry(s, j, type, repeated); break;    // one value again and again
        case 2: SetEntry(s, j, type, rng()); break;       // noise
        // The values ending in F7 fall in the bad range, which neither breaks a run nor continues
        // it.
        default: SetEntry(s, j, type, type == 2 ? 0xFFF7 : type == 3 ? 0x0FFFFFF7 : 0xFF7);
      }
    }
    check(s);
    if (HasFatalFailure()) return;
  }
  // At least 300 sectors must be accepted and at least 300 rejected, so both answers are compared.
  EXPECT_GT(fats, 300);  // the crafted sectors exercise both answers
  EXPECT_LT(fats, checked - 300);
}

// --- the per-sector kernels ---

// The quick bound as documented, entry by entry through the analyser's own decoding.
uint32_t ReferenceBound(const uint8_t* b, uint32_t length, uint8_t type) {
  const uint32_t n = Entries(type, length);
  if (n == 0) return 0;
  const uint32_t bad = type == 1 ? 0xFF1 : type == 2 ? 0xFFF1 : 0x0FFFFFF1;
  auto link = [bad](uint32_t v) { return v != 0 && v < bad; };
  // Entry 0 counts 1, and each later link adds 1 if it follows a non-link or is one more than the
  // link before; entries 100, 101, 0, 7 give 1 + 1 + 0 + 1 = 3.
  uint32_t bound = 1;
  for (uint32_t j = 1; j < n; ++j) {
    const uint32_t a = TFATAnalyser::GetBufferFATEntry(b, length, j - 1, type);
    const uint32_t v = TFATAnalyser::GetBufferFATEntry(b, length, j, type);
    bound += link(v) && (!link(a) || v == a + 1);
  }
  return bound;
}

// The quick bound as documented: the same terms without the test of the entry itself.
uint32_t ReferenceQuickBound(const uint8_t* b, uint32_t length, uint8_t type) {
  const uint32_t n = Entries(type, length);
  if (n == 0) return 0;
  const uint32_t bad = type == 1 ? 0xFF1 : type == 2 ? 0xFFF1 : 0x0FFFFFF1;
  auto link = [bad](uint32_t v) { return v != 0 && v < bad; };
  uint32_t bound = 1;
  for (uint32_t j = 1; j < n; ++j) {
    const uint32_t a = TFATAnalyser::GetBufferFATEntry(b, length, j - 1, type);
    const uint32_t v = TFATAnalyser::GetBufferFATEntry(b, length, j, type);
    // Each term the bound adds is added here too, so this is never less; two free entries in a row
    // add 1 here and nothing to the bound.
    bound += !link(a) || v == a + 1;
  }
  return bound;
}

bool ReferenceIsZero(const uint8_t* b, uint32_t length) {
  for (uint32_t k = 0; k < length; ++k)
    if (b[k] != 0) return false;
  return true;
}

// Every kernel set this processor can run (the dispatcher picks one of them, the
// portable set included) gives the documented numbers.
void ExpectKernelsMatch(const uint8_t* b, uint32_t length, const std::string& what) {
  const uint32_t want32 = ReferenceBound(b, length, 3), want16 = ReferenceBound(b, length, 2),
                 want12 = ReferenceBound(b, length, 1);
  const bool zero = ReferenceIsZero(b, length);
  // Each kernel set the processor can run is checked, the portable one included.
  for (const fatbound::TKernels* k : fatbound::Available()) {
    SCOPED_TRACE(std::string(k->Name) + ", " + what + ", length " + std::to_string(length));
    ASSERT_EQ(k->Bound32(b, length), want32);
    ASSERT_EQ(k->Bound16(b, length), want16);
    ASSERT_EQ(k->Bound12(b, length), want12);
    ASSERT_EQ(k->IsZero(b, length), zero);
    // AllBounds gives the three bounds at once and must equal the single-type calls.
    const fatbound::TBounds all = k->AllBounds(b, length);
    ASSERT_EQ(all.Fat32, want32);
    ASSERT_EQ(all.Fat16, want16);
    ASSERT_EQ(all.Fat12, want12);
    // QuickBounds is optional in a kernel set and is checked only where present.
    if (k->QuickBounds != nullptr) {
      const fatbound::TBounds quick = k->QuickBounds(b, length);
      ASSERT_EQ(quick.Fat32, ReferenceQuickBound(b, length, 3));
      ASSERT_EQ(quick.Fat16, ReferenceQuickBound(b, length, 2));
      ASSERT_EQ(quick.Fat12, ReferenceQuickBound(b, length, 1));
      // Never below the bounds: a sector it turns away is one the bounds turn away.
      ASSERT_GE(quick.Fat32, want32);
      ASSERT_GE(quick.Fat16, want16);
      ASSERT_GE(quick.Fat12, want12);
    }
  }
}

TEST(AnalyserSectorTests, EveryKernelSetGivesTheDocumentedBounds) {
  ASSERT_FALSE(fatbound::Available().empty());
  // The portable set must head the list.
  EXPECT_STREQ(fatbound::Available().front()->Name, fatbound::Portable().Name);
  std::mt19937 rng(77);
  // Besides the usual sector sizes, 0 and odd lengths around 48, 64, 128, 256, 512, 1024 and 4096
  // leave partial vectors and FAT12 entries cut off by the end.
  const uint32_t sizes[] = {512, 1024, 2048, 4096, 0, 1, 2, 3, 4, 5, 7, 8, 47, 48, 49, 50, 51,
                            62, 63, 64, 65, 66, 67, 68, 71, 95, 97, 127, 130, 191, 193, 255, 257, 333,
                            509, 510, 511, 513, 515, 516, 1021, 1029, 4093, 4095};
  for (uint32_t length : sizes) {
    // Random bytes; mostly zeros; mostly 0xFF (end marks everywhere).
    for (int kind = 0; kind < 3; ++kind) {
      Sector s(length);
      for (auto& b : s)
        b = kind == 0 ? static_cast<uint8_t>(rng())
            : kind == 1 ? (rng() % 16 == 0 ? static_cast<uint8_t>(rng()) : 0)
                        : (rng() % 16 == 0 ? static_cast<uint8_t>(rng()) : 0xFF);
      ExpectKernelsMatch(s.data(), length, "bytes of kind " + std::to_string(kind));
      if (HasFatalFailure()) return;
    }
    Sector zero(length, 0);
    ExpectKernelsMatch(zero.data(), length, "zeros");
    if (length > 0) {  // one byte set, at each end
      zero.back() = 1;
      ExpectKernelsMatch(zero.data(), length, "last byte set");
      zero.back() = 0;
      zero.front() = 0x80;
      ExpectKernelsMatch(zero.data(), length, "first byte set");
    }
    // FAT sectors of each type: runs, end marks, free entries, bad marks, table starts.
    for (uint8_t type : {uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
      const uint32_t n = Entries(type, length);
      // Types with fewer than three entries at this length get no FAT sectors.
      if (n < 3) continue;
      for (int i = 0; i < 4; ++i) {
        // Even trials build a table start; runs are 2 to 31 entries long.
        Sector s = ChainSector(type, 2 + rng() % 3000, i % 2 == 0, 2 + rng() % 30, length);
        for (int e = 0; e < 8; ++e)
          SetEntry(s, rng() % n, type, e % 2 ? 0 : type == 1 ? 0xFF7 : type == 2 ? 0xFFF7 : 0x0FFFFFF7);
        ExpectKernelsMatch(s.data(), length, "FAT" + std::to_string(type) + " chains");
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Entries on both sides of each vector boundary (every 16 entries for 32-bit lanes, every
// 32 for 16-bit lanes and for FAT12) set to the values that turn a count on or off: the
// start of a run, one more than the entry before, free, the last link, bad and end marks.
TEST(AnalyserSectorTests, KernelBoundsAtVectorBoundaries) {
  // lanes is the number of entries per vector for the type.
  struct Type { uint8_t type; uint32_t lanes; std::vector<uint32_t> values; };
  const Type types[] = {
      {1, 32, {0, 1, 2, 0xFEF, 0xFF0, 0xFF1, 0xFF6, 0xFF7, 0xFF8, 0xFFF}},
      {2, 32, {0, 1, 2, 0xFFEF, 0xFFF0, 0xFFF1, 0xFFF7, 0xFFF8, 0xFFFF}},
      {3, 16, {0, 1, 2, 0x0FFFFFEF, 0x0FFFFFF0, 0x0FFFFFF1, 0x0FFFFFF7, 0x0FFFFFFF,
               0xF0000001, 0xFFFFFFFF, 0x10000000}},
  };
  std::mt19937 rng(1234);
  for (const Type& t : types) {
    for (uint32_t length : {512u, 4096u, 1000u}) {
      const uint32_t n = Entries(t.type, length);
      // edge + 1 < n keeps the three edited entries, edge - 1 to edge + 1, inside the sector.
      for (uint32_t edge = t.lanes; edge + 1 < n; edge += t.lanes) {
        for (int trial = 0; trial < 6; ++trial) {
          Sector s = ChainSector(t.type, 5 + rng() % 1000, false, 4 + rng() % 60, length);
          for (uint32_t j = edge - 1; j <= edge + 1; ++j) {
            switch (rng() % 3) {
              case 0: SetEntry(s, j, t.type, t.values[rng() % t.values.size()]); break;
              case 1:  // one more than the entry before
                // The value is one more than the entry before as already edited, so a run can
                // continue across the boundary; on FAT12 only 12 bits are written.
                SetEntry(s, j, t.type, TFATAnalyser::GetBufferFATEntry(s.data(), length, j - 1, t.type) + 1);
                break;
              default: break;
            }
          }
          ExpectKernelsMatch(s.data(), length, "edge " + std::to_string(edge));
          if (HasFatalFailure()) return;
        }
      }
      // The last entries, where the final partial vector ends.
      for (uint32_t value : t.values) {
        Sector s = ChainSector(t.type, 7, false, 1000, length);
        // The last entry, then the last two, take each value where the final partial vector ends.
        SetEntry(s, n - 1, t.type, value);
        ExpectKernelsMatch(s.data(), length, "last entry " + std::to_string(value));
        SetEntry(s, n - 2, t.type, value);
        ExpectKernelsMatch(s.data(), length, "two last entries " + std::to_string(value));
        if (HasFatalFailure()) return;
      }
    }
  }
}

// No kernel touches a byte outside its buffer: buffers that end right before an
// inaccessible page, and buffers that start right after one.
TEST(AnalyserSectorTests, KernelsReadNothingOutsideTheBuffer) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // Three pages are mapped and the outer two made inaccessible, so reading a byte just before or
  // after the middle page faults the test.
  void* map = ::mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  uint8_t* const base = static_cast<uint8_t*>(map);
  ASSERT_EQ(::mprotect(base, page, PROT_NONE), 0);
  ASSERT_EQ(::mprotect(base + 2 * page, page, PROT_NONE), 0);
  uint8_t* const inside = base + page;
  // A FAT12 chain fills the middle page so the kernels see real links.
  Sector fat = ChainSector(1, 3, false, 1000, static_cast<uint32_t>(page));
  std::memcpy(inside, fat.data(), page);
  for (uint32_t length = 0; length <= 4096 && length <= page; ++length) {
    // Every length up to 4096 bytes is tried, once ending flush against the page above and once
    // starting flush against the page below.
    const uint8_t* ends = inside + page - length;
    ExpectKernelsMatch(ends, length, "ends at a page end");
    ExpectKernelsMatch(inside, length, "starts at a page start");
    if (HasFatalFailure()) break;
  }
  ::munmap(map, 3 * page);
}

// The whole test against the all-pairs comparison on larger and odd sector lengths.
TEST(AnalyserSectorTests, FastFatTestEqualsAllPairsOnOtherLengths) {
  std::mt19937 rng(99);
  for (uint32_t length : {2048u, 4096u, 1000u, 777u, 515u}) {
    for (int i = 0; i < 24; ++i) {
      const uint8_t type = static_cast<uint8_t>(1 + i % 3);
      Sector s = ChainSector(type, 2 + rng() % 5000, i % 2 == 0, 3 + rng() % 40, length);
      const uint32_t n = Entries(type, length);
      // Up to six edits, two in three of them freeing an entry and the rest writing a random
      // value.
      for (int e = 0; e < i % 7; ++e) SetEntry(s, rng() % n, type, rng() % 3 ? 0 : rng());
      // Every fifth sector is overwritten with noise.
      if (i % 5 == 0)
        for (auto& b : s) b = static_cast<uint8_t>(rng());
      uint8_t t1 = 0, t2 = 0;
      bool s1 = false, s2 = false;
      const bool fast = TFATAnalyser::IsFATSector(s.data(), length, t1, s1);
      ASSERT_EQ(fast, AllPairsIsFATSector(s.data(), length, t2, s2)) << length << " " << i;
      if (fast) {
        EXPECT_EQ(t1, t2);
        EXPECT_EQ(s1, s2);
      }
    }
  }
}

// --- directory sectors ---

struct Rec {
  std::array<uint8_t, 32> b{};
};

// Builds a 32-byte directory record: eleven name bytes, the attribute at 11, the high word of the
// start cluster at 20, the low word at 26 and the size at 28, each little-endian.
Rec Entry(const char* name11, uint8_t attr, uint32_t cluster, uint32_t size = 0) {
  Rec r;
  std::memcpy(r.b.data(), name11, 11);
  r.b[11] = attr;
  r.b[20] = static_cast<uint8_t>(cluster >> 16);
  r.b[21] = static_cast<uint8_t>(cluster >> 24);
  r.b[26] = static_cast<uint8_t>(cluster);
  r.b[27] = static_cast<uint8_t>(cluster >> 8);
  for (int i = 0; i < 4; ++i) r.b[28 + i] = static_cast<uint8_t>(size >> (8 * i));
  // Time 12:34:56 with the seconds stored halved as 28, date 2024-05-17 stored as 44 years after
  // 1980; both are valid, so only the field a case patches can fail.
  const uint16_t time = (12 << 11) | (34 << 5) | 28, date = (44 << 9) | (5 << 5) | 17;
  // Offsets 0x0E and 0x16 hold the creation and write times; 0x10, 0x12 and 0x18 hold the
  // creation, access and write dates.
  for (int off : {0x0E, 0x16}) { r.b[off] = time & 0xFF; r.b[off + 1] = time >> 8; }
  for (int off : {0x10, 0x12, 0x18}) { r.b[off] = date & 0xFF; r.b[off + 1] = date >> 8; }
  return r;
}

Rec LongNamePart(uint8_t order) {
  Rec r;
  r.b[0] = order;
  for (int i = 1; i < 11; ++i) r.b[i] = 'a';
  // Attribute 0x0F marks a long-name record; the order goes in byte 0 and the name bytes are 'a'.
  r.b[11] = 0x0F;
  return r;
}

Sector DirSector(const std::vector<Rec>& recs) {
  Sector s(512, 0);
  // At most 16 records fit; unused slots stay zero, which reads as free.
  for (size_t i = 0; i < recs.size() && i < 16; ++i) std::memcpy(&s[i * 32], recs[i].b.data(), 32);
  return s;
}

// A filled root sector: the label, a long-named folder and files.
std::vector<Rec> FilledRoot() {
  // 0x41 is long-name part 1 with the 0x40 bit marking it as the last part, so one record precedes
  // the folder's short entry.
  std::vector<Rec> r = {Entry("PELMORE    ", 0x08, 0), LongNamePart(0x41),
                        Entry("PHOTOS~1   ", 0x10, 3)};
  for (int i = 0; r.size() < 16; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "FILE%04dTXT", i % 10000);
    // Files take clusters from 10 up with 1000 bytes each until 16 records fill the sector.
    r.push_back(Entry(name, 0x20, 10 + i, 1000));
  }
  return r;
}

TEST(AnalyserSectorTests, DirectorySectorsAreCompletelyFilled) {
  const std::vector<Rec> root = FilledRoot();
  struct DirCase { const char* name; std::vector<Rec> recs; bool dir; bool root; };
  std::vector<DirCase> cases;
  cases.push_back({"filled root with label", root, true, true});
  // with replaces a record, patched sets one byte of it and patched16 a little-endian word.
  auto with = [&](int index, Rec r) { auto v = root; v[index] = r; return v; };
  auto patched = [&](int index, int offset, uint8_t value) {
    auto v = root;
    v[index].b[offset] = value;
    return v;
  };
  auto patched16 = [&](int index, int offset, uint16_t value) {
    auto v = root;
    v[index].b[offset] = static_cast<uint8_t>(value);
    v[index].b[offset + 1] = static_cast<uint8_t>(value >> 8);
    return v;
  };
  // A directory sector must have no free slot, yet a free last slot still passes as a root buffer.
  cases.push_back({"free slot at the end", with(15, Rec{}), false, true});
  // An empty file, cluster 0 and size 0, fails the directory test.
  cases.push_back({"empty file", with(5, Entry("EMPTY   TXT", 0x20, 0)), false, true});
  cases.push_back({"cluster beyond the count", with(5, Entry("BIG     TXT", 0x20, 5000)), false, true});
  cases.push_back({"forbidden character", patched(5, 3, '+'), false, true});
  cases.push_back({"control byte in name", patched(5, 3, 0x01), false, true});
  // A 0x05 first byte and the deleted mark 0xE5 both pass as first name bytes.
  cases.push_back({"0x05 first byte", patched(5, 0, 0x05), true, true});
  cases.push_back({"deleted entry 0xE5", patched(5, 0, 0xE5), true, true});
  // Attribute 0x60 sets bit 6 and fails.
  cases.push_back({"attribute bit 6", patched(5, 11, 0x60), false, true});
  // Day 0 in the creation date, month 13 in the write date and minute 60 in the write time each
  // fail.
  cases.push_back({"day 0", patched16(5, 0x10, (44 << 9) | (5 << 5)), false, true});
  cases.push_back({"month 13", patched16(5, 0x18, (44 << 9) | (13 << 5) | 1), false, true});
  cases.push_back({"minute 60", patched16(5, 0x16, (12 << 11) | (60 << 5)), false, true});
  // Here a second label leaves a directory sector but no root buffer, and so does a sector with no
  // label at all.
  cases.push_back({"second label", with(6, Entry("SECOND     ", 0x08, 0)), true, false});
  cases.push_back({"size beyond the data", with(6, Entry("HUGE    BIN", 0x20, 11, 0xFFFFFFFF)), false, true});
  std::vector<Rec> noLabel = root;
  noLabel[0] = Entry("README  TXT", 0x20, 99, 10);
  cases.push_back({"no label", noLabel, true, false});
  std::vector<Rec> run = root;
  run[1] = LongNamePart(0x42);
  run.insert(run.begin() + 2, LongNamePart(0x01));  // continues the run: passes untested
  run.pop_back();
  // The extra part pushes the last file out, so sixteen records remain.
  cases.push_back({"long-name run", run, true, true});
  std::vector<Rec> stray = root;
  stray[1] = LongNamePart(0x01);  // no opening record: tested as a plain entry
  stray[1].b[3] = '*';
  cases.push_back({"long-name part without opening record", stray, false, true});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Sector s = DirSector(c.recs);
    // The calls pass 512000 and 4000; a cluster of 5000 and a size of 0xFFFFFFFF lie above them.
    EXPECT_EQ(TFATAnalyser::LooksLikeDirectory(s.data(), 512, 4000 * 128, 4000), c.dir);
    EXPECT_EQ(TFATAnalyser::IsRootBuffer(s.data(), 512), c.root);
  }
  // One byte short of a whole sector is refused, and a sector of zeros holds only free slots.
  EXPECT_FALSE(TFATAnalyser::LooksLikeDirectory(DirSector(root).data(), 511, 512000, 4000));
  const Sector zeros(512, 0);
  EXPECT_FALSE(TFATAnalyser::LooksLikeDirectory(zeros.data(), 512, 512000, 4000));
  EXPECT_FALSE(TFATAnalyser::IsRootBuffer(zeros.data(), 512));
}

TEST(AnalyserSectorTests, SubdirectoryStartNamesItsOwnCluster) {
  uint32_t cluster = 0;
  // The '.' record names cluster 0x12345, whose high word sits at offsets 20 and 21, so both words
  // must be joined.
  Sector s = DirSector({Entry(".          ", 0x10, 0x12345), Entry("..         ", 0x10, 7)});
  ASSERT_TRUE(TFATAnalyser::BufferStartsSubdirectory(s.data(), 512, cluster));
  EXPECT_EQ(cluster, 0x12345u);
  // "." and ".." are no directory-sector records: a sub-directory start is not one.
  EXPECT_FALSE(TFATAnalyser::LooksLikeDirectory(s.data(), 512, 512000, 4000));
  Sector file = DirSector({Entry(".          ", 0x20, 5), Entry("..         ", 0x10, 7)});
  // '.' marked as a file, '..' before '.', and a 63-byte buffer too short for two records all
  // fail.
  EXPECT_FALSE(TFATAnalyser::BufferStartsSubdirectory(file.data(), 512, cluster));
  Sector swapped = DirSector({Entry("..         ", 0x10, 5), Entry(".          ", 0x10, 7)});
  EXPECT_FALSE(TFATAnalyser::BufferStartsSubdirectory(swapped.data(), 512, cluster));
  EXPECT_FALSE(TFATAnalyser::BufferStartsSubdirectory(s.data(), 63, cluster));
  // The names are compared as the directory reader forms them: blanks dropped, a dot
  // before a non-empty extension.
  const struct {
    const char* dot;
    const char* dotdot;
    bool starts;
  } names[] = {
      {"   .       ", "..         ", true},
      {".          ", "        .  ", true},  // empty base, extension "."
      {".          ", ".       .  ", false},  // "..."
      {".       A  ", "..         ", false},
      {"..         ", "..         ", false},
      {".          ", ". .        ", true},
      {".\x05         ", "..         ", false},
  };
  for (const auto& n : names) {
    Sector named = DirSector({Entry(n.dot, 0x10, 9), Entry(n.dotdot, 0x10, 7)});
    EXPECT_EQ(TFATAnalyser::BufferStartsSubdirectory(named.data(), 512, cluster), n.starts)
        << "'" << n.dot << "' '" << n.dotdot << "'";
  }
}

TEST(AnalyserSectorTests, BootSectorTest) {
  struct BootCase { uint8_t jump; uint16_t bps; bool signature; bool ok; };
  // Jump 0xEB with 512, 4096 or 8192 bytes per sector and the 55 AA signature at 510 pass; 768 or
  // 256 bytes, jump 0xE9 or a missing signature fail.
  const BootCase cases[] = {{0xEB, 512, true, true},  {0xEB, 4096, true, true},
                            {0xEB, 8192, true, true}, {0xEB, 768, true, false},
                            {0xEB, 256, true, false}, {0xE9, 512, true, false},
                            {0xEB, 512, false, false}};
  TFATAnalyser analyser;
  for (const auto& c : cases) {
    Sector s(512, 0);
    s[0] = c.jump;
    s[11] = static_cast<uint8_t>(c.bps);
    s[12] = static_cast<uint8_t>(c.bps >> 8);
    if (c.signature) { s[510] = 0x55; s[511] = 0xAA; }
    EXPECT_EQ(analyser.IsBootSector(s.data(), 512), c.ok) << int(c.jump) << " " << c.bps;
  }
}

TEST(AnalyserSectorTests, DefaultSearchRangeIsTheWholeDevice) {
  // The range runs from 0 to the last sector, count - 1, and ends at 0 for a device of no sectors.
  EXPECT_EQ(DefaultLostDriveRange(2000000).End, 1999999u);
  EXPECT_EQ(DefaultLostDriveRange(100000).End, 99999u);
  EXPECT_EQ(DefaultLostDriveRange(0xFFFFFFFF).End, 0xFFFFFFFEu);
  EXPECT_EQ(DefaultLostDriveRange(50000).End, 49999u);
  EXPECT_EQ(DefaultLostDriveRange(0).End, 0u);
  EXPECT_EQ(DefaultLostDriveRange(50000).Start, 0u);
}

// --- the analysis step ---

Sector SubdirStart(uint32_t cluster) {
  // A sub-directory start whose '..' names cluster 0.
  std::vector<Rec> r = {Entry(".          ", 0x10, cluster), Entry("..         ", 0x10, 0)};
  return DirSector(r);
}

TEST(AnalyserSectorTests, TwoSubdirectoryStartsGiveClusterSizeAndDataStart) {
  TDevice device;
  device.BytesPerSector = 512;
  TFATAnalyser a;  // no drive list: nothing can be appended
  a.BeginScan(device);
  // Both tables start with the start mark; this one chains from cluster 3 and the other volume's
  // from 9000.
  const Sector fat = ChainSector(3, 3, true);
  Sector copy = fat;
  copy[100] ^= 0xFF;  // a copy may differ in a few bytes
  const Sector other = ChainSector(3, 9000, true);  // a FAT start of some other volume
  EXPECT_FALSE(a.AnalyseSector(device, 1000, 512, fat.data()));
  EXPECT_FALSE(a.AnalyseSector(device, 1005, 512, other.data()));
  EXPECT_FALSE(a.AnalyseSector(device, 1010, 512, copy.data()));
  // The copy 10 sectors after the first start makes two FATs of 10 sectors, 1000 to 1009; the
  // start at 1005, holding other values, is not taken as a copy.
  EXPECT_EQ(a.FATStart, 1000u);
  EXPECT_EQ(a.FATCount, 2);
  EXPECT_EQ(a.FATSectors, 10u);
  EXPECT_EQ(a.FATEnd, 1009u);
  EXPECT_EQ(a.FATType, 3);

  // Cluster 10 at 2000 and cluster 12 at 2016: 16 sectors over 2 clusters gives 8 per cluster, and
  // cluster 2 lies (10 - 2) × 8 = 64 sectors before 2000.
  a.AnalyseSector(device, 2000, 512, SubdirStart(10).data());
  a.AnalyseSector(device, 2008, 512, SubdirStart(10).data());  // same cluster: no size
  EXPECT_EQ(a.SectorsPerCluster, 0);
  a.AnalyseSector(device, 2016, 512, SubdirStart(12).data());
  EXPECT_EQ(a.SectorsPerCluster, 8);
  EXPECT_EQ(a.DataStart, 2000u - 64u);
  EXPECT_TRUE(a.SubdirFound);
  // Once sub-directories are met, FAT sectors are no longer looked for.
  a.AnalyseSector(device, 2020, 512, fat.data());
  EXPECT_EQ(a.FATCount, 2);
  a.EndScan();
}

TEST(AnalyserSectorTests, ImplausibleClusterSizesWaitForTheNextStart) {
  TDevice device;
  device.BytesPerSector = 512;
  TFATAnalyser a;
  a.BeginScan(device);
  a.AnalyseSector(device, 1000, 512, ChainSector(3, 3, true).data());
  a.AnalyseSector(device, 3000, 512, SubdirStart(20).data());
  a.AnalyseSector(device, 3010, 512, SubdirStart(24).data());  // 10 / 4: not whole
  EXPECT_EQ(a.SectorsPerCluster, 0);
  a.AnalyseSector(device, 3020, 512, SubdirStart(5).data());  // before the first: no size
  EXPECT_EQ(a.SectorsPerCluster, 0);
  a.AnalyseSector(device, 3024, 512, SubdirStart(26).data());  // 24 / 6 = 4
  EXPECT_EQ(a.SectorsPerCluster, 4);
  // Cluster 20 at 3000 with 4 sectors per cluster puts cluster 2 at 3000 - 18 × 4 = 2928, so the
  // FAT runs from 1000 for 1928 sectors.
  EXPECT_EQ(a.DataStart, 3000u - 18 * 4);
  // Without a second FAT copy the FAT reaches up to cluster 2.
  EXPECT_EQ(a.FATEnd, a.DataStart - 1);
  EXPECT_EQ(a.FATSectors, a.DataStart - 1000);
  EXPECT_GT(a.ClusterEstimate, 0u);
}

TEST(AnalyserSectorTests, BootRecordOfARebuiltVolume) {
  TFATAnalyser a;
  a.FATType = 3;
  a.FATCount = 2;
  a.FATSectors = 1000;
  a.ClusterEstimate = 127998;
  a.SectorsPerCluster = 8;
  a.RootCluster = 2;
  uint8_t rec[90];
  a.BuildBootRecord(rec, false);
  // Fields are read back little-endian at the offsets of the FAT boot record.
  auto le16 = [&](int o) { return rec[o] | (rec[o + 1] << 8); };
  auto le32 = [&](int o) { return uint32_t(le16(o)) | (uint32_t(le16(o + 2)) << 16); };
  EXPECT_EQ(le16(0x0B), 512);
  EXPECT_EQ(rec[0x0D], 8);
  EXPECT_EQ(le16(0x0E), 1);
  EXPECT_EQ(rec[0x10], 2);
  EXPECT_EQ(le16(0x11), 0);
  EXPECT_EQ(le16(0x13), 0);
  EXPECT_EQ(rec[0x15], 0xF8);
  EXPECT_EQ(le16(0x16), 0);
  // Total sectors: 127998 clusters × 8 + 1 reserved + 2 × 1000 FAT sectors = 1025985.
  EXPECT_EQ(le32(0x20), 127998u * 8 + 1 + 2000);
  EXPECT_EQ(le32(0x24), 1000u);
  EXPECT_EQ(le32(0x2C), 2u);
  // Byte 0 stays 0: no jump instruction is written.
  EXPECT_EQ(rec[0], 0);
  EXPECT_EQ(rec[0x47], 0);  // no label: the volume is named by the rebuild

  TFATAnalyser small;
  small.FATType = 1;
  small.FATCount = 2;
  small.FATSectors = 9;
  small.ClusterEstimate = 2000;
  small.SectorsPerCluster = 1;
  small.BuildBootRecord(rec, true);
  // The FAT12 total goes in the 16-bit field, 2000 × 1 + 1 + 2 × 9 = 2019, and the FAT size in the
  // 16-bit field at 0x16, leaving both 32-bit fields 0.
  EXPECT_EQ(le16(0x13), 2000 + 1 + 18);
  EXPECT_EQ(le32(0x20), 0u);
  EXPECT_EQ(rec[0x15], 0xF0);
  EXPECT_EQ(le16(0x16), 9);
  EXPECT_EQ(le32(0x24), 0u);
}

}  // namespace
}  // namespace pelmore
