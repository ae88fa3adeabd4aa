// The lost-drive search: TDevice::FindLostDrives reads a range of sectors one at a
// time, lists every FAT boot sector that no volume of the device starts at, and hands
// every sector to an analyser that rebuilds volumes whose boot sector is gone.
// Storage does not know the FAT classes: the analyser arrives through a factory that
// the recovery engine installs (recovery/engine.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace pelmore {

class TDevice;
class TDriveList;

// One analyser serves one search: BeginScan, AnalyseSector for every sector read
// (ascending), EndScan.
class TLostDriveAnalyser {
 public:
  virtual ~TLostDriveAnalyser();
  virtual void BeginScan(TDevice& device) = 0;
  // The boot-sector test for sectors that still hold one.
  virtual bool IsBootSector(const uint8_t* sector, uint32_t bytes) = 0;
  // True when this sector completed a rebuilt volume and it was appended to the list.
  virtual bool AnalyseSector(TDevice& device, uint32_t sector, uint16_t bytesPerSector,
                             const uint8_t* data) = 0;
  virtual void EndScan() = 0;
  // The search enters a new candidate region (after a listed or found volume, or
  // at the start of one): whatever was gathered before belongs to another volume.
  virtual void BeginRegion() {}
  // A partition table lists a volume at `sector` whose boot sector is gone: a volume
  // rebuilt from a FAT that begins a few sectors later starts there.
  virtual void HintVolumeStart(uint32_t sector) { (void)sector; }
};

using TLostDriveAnalyserFactory =
    std::function<std::unique_ptr<TLostDriveAnalyser>(TDriveList& drives)>;

// nullptr (or an empty function) restores the default: boot sectors only, no rebuild.
void SetLostDriveAnalyserFactory(TLostDriveAnalyserFactory factory);
std::unique_ptr<TLostDriveAnalyser> CreateLostDriveAnalyser(TDriveList& drives);

// The boot-sector test on its own: near jump 0xEB, signature 55 AA at 510, and bytes
// per sector 512, 1024, 2048, 4096 or 8192.
// Inline: the search asks it of every sector, and almost every sector fails on its
// first byte.
inline bool LooksLikeBootSector(const uint8_t* sector, uint32_t bytes) {
  if (sector == nullptr || bytes < 512) return false;
  if (sector[0] != 0xEB || sector[510] != 0x55 || sector[511] != 0xAA) return false;
  const uint16_t bps = static_cast<uint16_t>(sector[11] | (sector[12] << 8));
  return bps == 512 || bps == 1024 || bps == 2048 || bps == 4096 || bps == 8192;
}

// What a plausible boot sector says about its volume: the fields the search needs
// to place the volume and its FAT32 backup. Absent when the fields cannot describe a
// FAT volume (zero or odd sizes, a FAT area that does not fit in the volume).
struct TBootGeometry {
  uint16_t BytesPerSector = 0;
  uint16_t ReservedSectors = 0;
  uint8_t Media = 0;
  uint32_t TotalSectors = 0;
  bool Fat32 = false;
  uint16_t BackupSector = 0;  // FAT32: the backup boot sector's offset; 0 when none
};
std::optional<TBootGeometry> ReadBootGeometry(const uint8_t* sector, uint32_t bytes);

// The range the search proposes for a device: the whole device.
struct TSectorRange {
  uint32_t Start = 0;
  uint32_t End = 0;
};
TSectorRange DefaultLostDriveRange(uint32_t totalSectors);

// What the drive dialog's search button does for a device: fills the sector range
// dialog with the device's size and the proposed range, runs it, and searches the
// range chosen. False when the range dialog was cancelled (nothing was searched);
// true once the search ran, also when the user cancelled it.
bool AskRangeAndFindLostDrives(TDevice& device, TDriveList& drives);

}  // namespace pelmore
