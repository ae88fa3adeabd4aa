// TDevice: one readable sector store (a physical disk or a logical drive), and
// the process-wide read-ahead cache behind its ReadSectors.
#pragma once

#include <cstdint>
#include <string>

namespace pelmore {

class TDriveList;
class TOperationReport;

enum : uint8_t { kDeviceKindPhysical = 0, kDeviceKindLogical = 1 };

class TDevice {
 public:
  TDevice() = default;
  ~TDevice();  // drops this device's cached sectors
  TDevice(const TDevice&) = delete;
  TDevice& operator=(const TDevice&) = delete;

  bool CacheActive = false;
  std::string Name;
  uint8_t Kind = 0;            // 0 physical disk, 1 logical drive, other: unreadable
  uint8_t MediaType = 0;       // 0 unknown, 1 floppy, 2 removable, 3 fixed, 4 remote, 5 CD-ROM, 6 RAM disk
  uint16_t MediaFlags = 0;     // bit 0: removable medium
  uint32_t TotalSectors = 0;
  uint16_t BytesPerSector = 0;
  uint16_t PartitionFlags = 0; // bit 0: carries a partition table
  uint8_t DriveNumber = 0;     // BIOS number (physical) or letter index 1 = A: (logical)
  uint32_t ReadAhead = 0;      // sectors per cache fill; 0 = never cached

  // Reads `count` sectors at absolute `sector` into `buffer`
  // (count * BytesPerSector bytes). A sector that fails, or whose error the
  // user ignored, is delivered as zeros.
  bool ReadSectors(uint32_t sector, uint16_t count, void* buffer, bool PromptOnError);
  // The same read, without the copy when the read-ahead cache holds the sectors:
  // the result points into the cache (valid until the next read of any device)
  // or at `scratch`, which receives the sectors otherwise. `ok` as ReadSectors.
  inline const uint8_t* ReadSectorsView(uint32_t sector, uint16_t count, uint8_t* scratch, bool& ok,
                                        bool PromptOnError);
  void SetCacheActive(bool active) { CacheActive = active; }
  // The sectors from `sector` on that a view read serves in place without changing
  // the cache (the steady window): the bytes of `sector` and the last sector of the
  // run, which the sectors after it continue. nullptr when `sector` is not in it.
  // The run holds while detail::CacheChanges and the cache switches stay as they are.
  inline const uint8_t* SteadyRun(uint32_t sector, uint32_t& last) const;
  void CalibrateReadAhead();
  void DropCachedSectors();

  // Lost-drive search over sectors start..end (inclusive); appends what it
  // finds to `drives`. False when the user cancelled. `report`, when given,
  // receives the volumes found (Entries), the read failure that ended the search
  // and whether the user cancelled.
  bool FindLostDrives(uint32_t start, uint32_t end, TDriveList& drives,
                      TOperationReport* report = nullptr);

 private:
  bool Read(uint32_t sector, uint16_t count, uint8_t* out, const uint8_t** view, bool PromptOnError);
  const uint8_t* ReadSectorsViewSlow(uint32_t sector, uint16_t count, uint8_t* scratch, bool& ok,
                                     bool PromptOnError);
  // The cached sectors when the request lies in the steady window, else nullptr.
  inline const uint8_t* SteadyView(uint32_t sector, uint16_t count) const;
};

// The read-ahead cache: process-wide, four static 2 MB slots.
constexpr uint32_t kReadAheadSlotBytes = 2097152;
constexpr int kReadAheadSlotCount = 4;

struct ReadAheadSlot {
  TDevice* Device = nullptr;
  uint8_t Age = 0;
  uint32_t LowSector = 0;
  uint32_t HighSector = 0;
  // On a 2 MB boundary, so that the system can back a slot with one large page.
  alignas(kReadAheadSlotBytes) uint8_t Data[kReadAheadSlotBytes];
};

extern bool CacheEnabled;  // from the EnableCache setting; false at start
extern ReadAheadSlot ReadAheadSlots[kReadAheadSlotCount];

// Empties every slot (no device, age 0); for a fresh start in tests.
void ResetReadAheadCache();

namespace detail {

// A steady hit: the last lookup was served by slot `Slot`, which has Age 15 while
// every other slot has Age 0, and no slot before it holds a sector of [Low, High]
// of the device. A lookup inside that window would be served by the same slot and
// leave every age as it is (15 stays 15, 0 stays 0), so the sequential scans skip
// the walk over the slots there. Anything that changes a slot ends the window.
struct TSteadyHit {
  const TDevice* Device = nullptr;
  int Slot = 0;
  uint32_t Low = 0;
  uint32_t High = 0;
};
extern TSteadyHit SteadyHit;
// Counts the reads that may have changed the cache (any read outside the steady
// window) and the drops of cached sectors.
extern uint64_t CacheChanges;

inline bool AgesSteady(int hit) {
  for (int i = 0; i < kReadAheadSlotCount; ++i)
    if (ReadAheadSlots[i].Age != (i == hit ? 15 : 0)) return false;
  return true;
}

}  // namespace detail

inline const uint8_t* TDevice::SteadyView(uint32_t sector, uint16_t count) const {
  const detail::TSteadyHit& h = detail::SteadyHit;
  if (h.Device != this || !CacheEnabled || !CacheActive || ReadAhead == 0 || count == 0) return nullptr;
  if (sector < h.Low || sector > h.High || count > h.High - sector + 1) return nullptr;
  const ReadAheadSlot& slot = ReadAheadSlots[h.Slot];
  if (slot.Device != this || !detail::AgesSteady(h.Slot)) return nullptr;
  return slot.Data + static_cast<size_t>(sector - slot.LowSector) * BytesPerSector;
}

inline const uint8_t* TDevice::SteadyRun(uint32_t sector, uint32_t& last) const {
  const uint8_t* data = SteadyView(sector, 1);
  if (data != nullptr) last = detail::SteadyHit.High;
  return data;
}

inline const uint8_t* TDevice::ReadSectorsView(uint32_t sector, uint16_t count, uint8_t* scratch, bool& ok,
                                               bool PromptOnError) {
  if (const uint8_t* cached = SteadyView(sector, count)) {
    ok = true;
    return cached;
  }
  return ReadSectorsViewSlow(sector, count, scratch, ok, PromptOnError);
}

}  // namespace pelmore
