/*
 * Fills a TDriveList with the volumes found on each device. A device with bit 0 of its partition
 * flags set has its sector-0 table walked; otherwise the whole device becomes one volume.
 * WalkTable reads one table sector, appends and opens each FAT-type entry, then recurses into the
 * extended entries. A visited list and a cap on the table count end looping or corrupt chains.
 * ScanDevicesAndDrives clears both lists, detects devices again and adds each device's drives
 * under a cancellable status dialog.
 */
#include "storage/drivelist.h"

#include <algorithm>
#include <vector>

#include "foundation/debuglog.h"
#include "foundation/helpers.h"
#include "foundation/host.h"
#include "foundation/statusmodel.h"
#include "storage/device.h"
#include "storage/devicelist.h"

namespace pelmore {

namespace {
constexpr size_t kEntryOffset = 446;
constexpr size_t kEntrySize = 16;
// A disk holds at most a few hundred logical partitions; a longer chain is
// corrupt and ends here even when it visits new sectors every time.
constexpr size_t kMaxTables = 1024;
}  // namespace

bool IsFatPartitionType(uint8_t type) {
  switch (type) {
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E: return true;
    default: return false;
  }
}

bool IsExtendedPartitionType(uint8_t type) { return type == 0x05 || type == 0x0F; }

void TDriveList::Clear() { Volumes.clear(); }

// Any out-of-range index yields nullptr rather than failing, so Items(Count() - 1) on an empty
// list is null.
TVolumeBase* TDriveList::Items(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return Volumes[static_cast<size_t>(index)].get();
}

// A null volume is not stored. Otherwise the list takes ownership, and the returned pointer stays
// valid until Clear, because moving unique_ptrs does not move the volumes.
TVolumeBase* TDriveList::Add(std::unique_ptr<TVolumeBase> volume) {
  if (!volume) return nullptr;
  Volumes.push_back(std::move(volume));
  return Volumes.back().get();
}

// BootSector and VolumeStart both begin at `start`; AddLostDrive later moves BootSector when the
// found boot sector is a backup.
TVolumeBase* TDriveList::Append(TDevice* device, uint8_t flags, uint32_t start, uint32_t sectors) {
  auto v = CreateVolume();
  TVolumeBase* p = Add(std::move(v));
  p->Device = device;
  p->Flags = flags;
  p->BootSector = static_cast<int32_t>(start);
  p->VolumeStart = static_cast<int32_t>(start);
  p->VolumeSectors = sectors;
  return p;
}

// FOpening holds the new volume's index only while its Open runs, so OpeningIndex reads -1 at all
// other times. This needs a non-empty list because it uses back().
void TDriveList::OpenLast(bool quiet) {
  FOpening = Count() - 1;
  Volumes.back()->Open(quiet);
  FOpening = -1;
}

void TDriveList::AddDeviceDrives(TDevice* device) {
  if (!device) return;
  LogMessage("detect drives on device " + device->Name + "...", 1);
  // The buffer holds at least 512 bytes even when the device reports a smaller or zero sector
  // size, because the four entries reach byte 510.
  std::vector<uint8_t> sector(device->BytesPerSector >= 512 ? device->BytesPerSector : 512);
  // An empty removable drive should ask nothing.
  if (!device->ReadSectors(0, 1, sector.data(), device->MediaFlags != 1)) return;
  // The sector-0 read above only tests that the medium answers; its bytes are not used, and the
  // table walk reads sector 0 again.
  if (device->PartitionFlags & 1) {
    AddPartitions(device, 0, 0);
  } else {
    Append(device, 0, 0, device->TotalSectors);
    OpenLast(false);
  }
}

// Each call starts an empty visited list, so loop detection covers this one walk and its extended
// chain.
void TDriveList::AddPartitions(TDevice* device, uint32_t tableSector, uint32_t extendedBase) {
  std::vector<uint32_t> visited;
  WalkTable(device, tableSector, extendedBase, visited);
}

void TDriveList::WalkTable(TDevice* device, uint32_t tableSector, uint32_t extendedBase,
                           std::vector<uint32_t>& visited) {
  if (!device) return;
  // A table sector seen before means an extended link points back into the chain; without this
  // test a looping chain would recurse without end.
  if (std::find(visited.begin(), visited.end(), tableSector) != visited.end()) {
    LogMessage("partition table at sector " + std::to_string(tableSector) +
                   " was read before: the extended chain loops, walk ended", 1);
    return;
  }
  if (visited.size() >= kMaxTables) {
    LogMessage("too many partition tables on device " + device->Name + ", walk ended", 1);
    return;
  }
  visited.push_back(tableSector);
  // A table beyond a device of known size is skipped; TotalSectors 0 means the size is unknown,
  // and the read is still tried.
  if (device->TotalSectors != 0 && tableSector >= device->TotalSectors) return;
  std::vector<uint8_t> sector(device->BytesPerSector >= 512 ? device->BytesPerSector : 512);
  if (!device->ReadSectors(tableSector, 1, sector.data(), false)) return;
  const std::span<const uint8_t> data(sector);
  struct TEntry {
    uint8_t Type;
    uint32_t Start, Sectors;
  } entries[4];
  for (size_t i = 0; i < 4; ++i) {
    const size_t at = kEntryOffset + i * kEntrySize;
    // Each entry holds the type byte at +4, the start at +8 and the sector count at +12, all
    // little-endian.
    entries[i] = {LoadLE8(data, at + 4), LoadLE32(data, at + 8), LoadLE32(data, at + 12)};
  }
  // All FAT entries of one table are appended before any extended link is followed, so a table's
  // own volumes come before those further down the chain.
  for (const auto& e : entries) {
    if (!IsFatPartitionType(e.Type)) continue;
    // Sector numbers are 32-bit; an entry whose start wraps is still listed
    // where it points, and its reads fail cleanly.
    Append(device, 0, e.Start + tableSector, e.Sectors);
    OpenLast(false);
  }
  for (const auto& e : entries) {
    if (!IsExtendedPartitionType(e.Type)) continue;
    // In the first extended table the link's start becomes the base for the whole chain. Example:
    // an MBR entry at 1000 walks sector 1000 with base 1000. A link of 500 there walks sector
    // 1500, still with base 1000, and a FAT entry of 63 in that table lands at 1563.
    if (extendedBase == 0) {
      WalkTable(device, e.Start, e.Start, visited);
    } else {
      WalkTable(device, e.Start + extendedBase, extendedBase, visited);
    }
  }
}

// This form is for a primary boot sector: the volume starts where the boot sector lies.
TVolumeBase* TDriveList::AddLostDrive(TDevice* device, uint32_t sector) {
  return AddLostDrive(device, sector, sector);
}

TVolumeBase* TDriveList::AddLostDrive(TDevice* device, uint32_t sector, uint32_t volumeStart) {
  // The volume is created with zero sectors, and the caller sets VolumeSectors. The " (lost)"
  // suffix is added after the quiet open.
  TVolumeBase* v = Append(device, kVolumeLost, volumeStart, 0);
  v->BootSector = static_cast<int32_t>(sector);
  OpenLast(true);
  v->Name += " (lost)";
  return v;
}

// Cancel is tested after device detection and before each device's drives; a device whose drives
// are being added is finished before a cancel is seen.
bool ScanDevicesAndDrives(TDeviceList& devices, TDriveList& drives) {
  TStatusDialog& dialog = StatusDialog();
  // Volumes refer to devices: drop them first.
  drives.Clear();
  devices.Clear();
  dialog.Setup("Scanning devices", "", "Please wait...", "", "", false, false);
  dialog.Show();
  // Lets the dialog paint before detection starts.
  Host().ProcessMessages();
  devices.Detect(&dialog);
  if (!dialog.Cancelled) {
    dialog.Setup("Scanning drives", "", "Please wait...", "", "", false, false);
    for (int i = 0; i < devices.Count(); ++i) {
      TDevice* device = devices.Items(i);
      dialog.SetTexts("Scanning drives", "On device: " + device->Name, "Please wait...", "", "");
      Host().ProcessMessages();
      if (dialog.Cancelled) break;
      drives.AddDeviceDrives(device);
    }
  }
  dialog.Hide();
  return !dialog.Cancelled;
}

}  // namespace pelmore
