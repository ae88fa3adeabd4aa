// The volume the reconstruction appends: a FAT volume with a boot record built from
// the analysed geometry, one sector before the first FAT (or where a partition entry
// whose boot sector is gone puts it).
#include <algorithm>
#include <memory>

#include "fatfs/diskfs.h"
#include "recovery/analyser.h"
#include "storage/device.h"
#include "storage/drivelist.h"

namespace pelmore {

namespace {
// FAT32 volumes reserve 32 sectors, and some formatters align the FAT further.
constexpr uint32_t kMaxHintedReserved = 64;
}  // namespace

bool TFATAnalyser::Rebuild(TDevice& device) {
  // The volume starts one sector before its FAT, inside the region analysed.
  if (Drives == nullptr || FATStart == 0 || (RegionBounded && FATStart <= RegionStart)) return false;
  // A partition entry that names a start a few sectors before the FAT (its boot
  // sector gone) gives the real start; the sectors between are reserved ones.
  uint32_t start = FATStart - 1;
  ReservedSectors = 1;
  for (uint32_t hint : StartHints) {
    if (hint < start && FATStart - hint <= kMaxHintedReserved &&
        (!RegionBounded || hint >= RegionStart)) {
      start = hint;
      ReservedSectors = static_cast<uint16_t>(FATStart - hint);
    }
  }
  auto owned = std::make_unique<TFATdrive>();
  TFATdrive& drive = *owned;
  Drives->Add(std::move(owned));
  BuildBootRecord(drive.BootRecord.data(), (device.MediaFlags & 1) != 0);
  drive.Device = &device;
  drive.Flags = kVolumeLost | kVolumeWithoutBoot;
  drive.BootSector = static_cast<int32_t>(start);
  drive.VolumeStart = drive.BootSector;
  // Odd geometry still gives a volume: browsing it shows what the geometry yields.
  drive.ParseBootSector(drive.BootRecord, true);
  // The extent its FAT implies, as far as the device reaches.
  drive.VolumeSectors = drive.TotalSectors;
  if (device.TotalSectors != 0) {
    const uint64_t room = device.TotalSectors > start ? uint64_t{device.TotalSectors} - start : 0;
    drive.VolumeSectors = static_cast<uint32_t>(std::min<uint64_t>(drive.TotalSectors, room));
  }
  drive.Name += "DRIVE (without BootSec)";
  drive.CreateSpecialFolders();
  ++RebuiltCount;
  return true;
}

TFATAnalyser& AnalyserOf(TFATdrive& drive) {
  if (auto* analyser = dynamic_cast<TFATAnalyser*>(drive.Analyser.get())) return *analyser;
  drive.Analyser = std::make_unique<TFATAnalyser>();
  return static_cast<TFATAnalyser&>(*drive.Analyser);
}

}  // namespace pelmore
