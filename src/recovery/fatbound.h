// The per-sector kernels of the FAT-sector test: is a sector all zeros, and a quick
// upper bound on the links that continue a run when the sector is read as FAT32,
// FAT16 or FAT12. The lost-drive search runs them on every sector of a disk, so
// besides the portable set there are hand-written vector sets; the one used is
// chosen once, from what the processor offers.
#pragma once

#include <cstdint>
#include <vector>

namespace pelmore::fatbound {

// A bound counts 1 for the first entry of the sector plus every later entry that is a
// link (neither free nor a bad or end mark) and either is one more than the entry
// before it or follows an entry that is no link. Every set gives the same numbers. A
// link continuing a run (one more than the link before it, or the first link after an
// end mark) is counted here, so a bound is never less than the exact run count, from
// the first entry or from the third. Lengths are in bytes; a FAT12 sector holds
// length * 2 / 3 entries, two in every three bytes; nothing past length is read.
struct TBounds {
  uint32_t Fat32, Fat16, Fat12;
};

struct TKernels {
  const char* Name;
  bool (*IsZero)(const uint8_t* b, uint32_t length);
  uint32_t (*Bound32)(const uint8_t* b, uint32_t length);
  uint32_t (*Bound16)(const uint8_t* b, uint32_t length);
  uint32_t (*Bound12)(const uint8_t* b, uint32_t length);
  // The three bounds in one call, as the lost-drive search needs them.
  TBounds (*AllBounds)(const uint8_t* b, uint32_t length);
  // Cheaper numbers never below those bounds, so that a sector whose quick bounds
  // are all low needs no other test: each term leaves out the test of the entry
  // itself (1 for the first entry, plus every later entry that is one more than the
  // entry before it or follows an entry that is no link). nullptr in a set without them.
  TBounds (*QuickBounds)(const uint8_t* b, uint32_t length);
};

// The portable set: plain C++, correct on any processor.
const TKernels& Portable();
// Every set of this build that this processor can run, the portable one first.
std::vector<const TKernels*> Available();
// The fastest of them, chosen on the first call.
const TKernels& Active();

}  // namespace pelmore::fatbound
