#include "storage/device.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <sys/mman.h>

#include "foundation/host.h"
#include "storage/ldiskio.h"
#include "storage/pdiskio.h"

namespace pelmore {

bool CacheEnabled = false;
ReadAheadSlot ReadAheadSlots[kReadAheadSlotCount];
detail::TSteadyHit detail::SteadyHit;
uint64_t detail::CacheChanges = 0;

namespace {

// The slots' memory is the process's largest: its pages are mapped all at once before
// a slot's first fill (in 2 MB pages where the system allows), instead of one page
// fault per 4 KiB during the first read into it.
void PrepareSlot(ReadAheadSlot& slot) {
  static bool prepared[kReadAheadSlotCount] = {};
  bool& done = prepared[&slot - ReadAheadSlots];
  if (done) return;
  done = true;
#if defined(MADV_HUGEPAGE) || defined(MADV_POPULATE_WRITE)
  const uintptr_t page = 4096, huge = uintptr_t{2} << 20;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(slot.Data), end = begin + sizeof slot.Data;
#if defined(MADV_HUGEPAGE)
  const uintptr_t hugeBegin = (begin + huge - 1) & ~(huge - 1), hugeEnd = end & ~(huge - 1);
  if (hugeEnd > hugeBegin) madvise(reinterpret_cast<void*>(hugeBegin), hugeEnd - hugeBegin, MADV_HUGEPAGE);
#endif
#if defined(MADV_POPULATE_WRITE)
  const uintptr_t first = begin & ~(page - 1);
  madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);  // best effort
#endif
#endif
}

void NoteSteadyHit(const TDevice* device, int hit, uint32_t sector) {
  detail::SteadyHit.Device = nullptr;
  if (!detail::AgesSteady(hit)) return;
  uint32_t high = ReadAheadSlots[hit].HighSector;
  for (int j = 0; j < hit; ++j) {
    const ReadAheadSlot& before = ReadAheadSlots[j];
    if (before.Device == device && before.LowSector > sector && before.LowSector - 1 < high)
      high = before.LowSector - 1;
  }
  detail::SteadyHit = {device, hit, sector, high};
}

// Slot lookup: the first matching slot serves what it holds of the request
// (advancing it), every other slot ages. True when the request is served whole.
// With `view`, a request that one slot holds whole from its start is not copied:
// *view points at the slot's bytes instead.
bool LookupSlots(const TDevice* device, uint32_t& sector, uint16_t& count, uint8_t*& buffer,
                 const uint8_t** view) {
  bool hit = false;
  bool whole = false;
  int hitSlot = -1;
  const uint32_t hitSector = sector;
  for (int i = 0; i < kReadAheadSlotCount; ++i) {
    ReadAheadSlot& slot = ReadAheadSlots[i];
    if (!hit && slot.Device == device && slot.LowSector <= sector && sector <= slot.HighSector) {
      hit = true;
      hitSlot = i;
      if (slot.Age < 15) ++slot.Age;
      const uint32_t held = slot.HighSector - sector + 1;
      const uint32_t n = count < held ? count : held;
      const uint8_t* from = slot.Data + static_cast<size_t>(sector - slot.LowSector) * device->BytesPerSector;
      if (view != nullptr && n == count) {
        *view = from;
      } else {
        std::memcpy(buffer, from, static_cast<size_t>(n) * device->BytesPerSector);
      }
      if (n < count) {
        sector += n;
        count = static_cast<uint16_t>(count - n);
        buffer += static_cast<size_t>(n) * device->BytesPerSector;
      } else {
        whole = true;
      }
    } else if (slot.Age > 0) {
      --slot.Age;
    }
  }
  if (hitSlot >= 0) {
    NoteSteadyHit(device, hitSlot, hitSector);
  } else {
    detail::SteadyHit.Device = nullptr;
  }
  return whole;
}

bool ReadDirect(const TDevice& d, uint32_t sector, uint16_t count, void* buffer, bool PromptOnError) {
  switch (d.Kind) {
    case kDeviceKindPhysical: return ReadPhysicalSectors(d.DriveNumber, sector, count, PromptOnError, buffer);
    case kDeviceKindLogical: return ReadLogicalSectors(d.DriveNumber, sector, count, buffer);
    default: return false;
  }
}

}  // namespace

void ResetReadAheadCache() {
  ++detail::CacheChanges;
  detail::SteadyHit.Device = nullptr;
  for (auto& slot : ReadAheadSlots) {
    slot.Device = nullptr;
    slot.Age = 0;
    slot.LowSector = slot.HighSector = 0;
  }
}

TDevice::~TDevice() { DropCachedSectors(); }

bool TDevice::ReadSectors(uint32_t sector, uint16_t count, void* buffer, bool PromptOnError) {
  return Read(sector, count, static_cast<uint8_t*>(buffer), nullptr, PromptOnError);
}

const uint8_t* TDevice::ReadSectorsViewSlow(uint32_t sector, uint16_t count, uint8_t* scratch, bool& ok,
                                            bool PromptOnError) {
  const uint8_t* view = scratch;
  ok = Read(sector, count, scratch, &view, PromptOnError);
  return view;
}

bool TDevice::Read(uint32_t sector, uint16_t count, uint8_t* out, const uint8_t** view,
                   bool PromptOnError) {
  ++detail::CacheChanges;
  bool ok;
  // The cache holds whole sectors of at most 2048 bytes inside the device.
  uint8_t* const start = out;
  const bool cacheable = CacheEnabled && CacheActive && ReadAhead > 0 && BytesPerSector != 0 &&
                         BytesPerSector <= 2048 && sector < TotalSectors && count > 0;
  if (cacheable) {
    if (const uint8_t* from = SteadyView(sector, count)) {
      if (view != nullptr) {
        *view = from;
      } else {
        std::memcpy(out, from, static_cast<size_t>(count) * BytesPerSector);
      }
      return true;
    }
    if (LookupSlots(this, sector, count, out, view)) return true;
    // Part of the request is in `out` now: the rest must follow it there.
    if (out != start) view = nullptr;
    ReadAheadSlot* slot = &ReadAheadSlots[0];
    for (auto& s : ReadAheadSlots) {
      if (s.Age < slot->Age) slot = &s;
    }
    uint32_t n = ReadAhead;
    if (static_cast<uint64_t>(sector) + ReadAhead > TotalSectors) n = TotalSectors - sector;
    if (static_cast<uint64_t>(n) * BytesPerSector > kReadAheadSlotBytes) n = kReadAheadSlotBytes / BytesPerSector;
    detail::SteadyHit.Device = nullptr;
    PrepareSlot(*slot);
    if (sector < TotalSectors &&
        ReadDirect(*this, sector, static_cast<uint16_t>(n), slot->Data, PromptOnError)) {
      slot->Device = this;
      slot->Age = 15;
      slot->LowSector = sector;
      slot->HighSector = sector + n - 1;
      if (LookupSlots(this, sector, count, out, view)) return true;
    } else {
      // The failed fill may have overwritten part of the slot: it holds nothing now.
      slot->Device = nullptr;
      slot->Age = 0;
    }
  }
  ok = ReadDirect(*this, sector, count, out, PromptOnError);
  // A failed read never hands stale bytes to the caller.
  if (!ok && BytesPerSector != 0) std::memset(out, 0, static_cast<size_t>(count) * BytesPerSector);
  return ok;
}

void TDevice::CalibrateReadAhead() {
  ReadAhead = 0;
  if (TotalSectors < 2048) return;
  SetCacheActive(false);
  if (BytesPerSector == 0 || BytesPerSector > 2048) return;  // never cached
  std::vector<uint8_t> scratch(2048);
  if (!ReadSectors(0, 1, scratch.data(), false)) return;
  // Once this many reads complete the result is the cap anyway.
  const uint32_t cap = kReadAheadSlotBytes / BytesPerSector;
  THost& host = Host();
  const uint32_t start = host.TickCount();
  uint32_t i = 0;
  bool ok = true;
  while (ok && static_cast<uint32_t>(host.TickCount() - start) < 100 && i * 10u <= cap) {
    // Fast media finish a small device inside the window: go round again.
    ok = ReadSectors(i % TotalSectors, 1, scratch.data(), false);
    if (ok) ++i;
  }
  if (!ok) return;
  uint32_t ahead = i <= 1 ? 1 : i * 10;
  if (ahead > cap) ahead = cap;
  ReadAhead = ahead;
}

void TDevice::DropCachedSectors() {
  ++detail::CacheChanges;
  detail::SteadyHit.Device = nullptr;
  for (auto& slot : ReadAheadSlots) {
    if (slot.Device == this) {
      slot.Device = nullptr;
      slot.Age = 0;
    }
  }
}

}  // namespace pelmore
