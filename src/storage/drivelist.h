// TDriveList: the volumes the user can open (partitions, whole devices without
// a partition table, volumes found by scanning), and the scan that fills it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "storage/volume.h"

namespace pelmore {

class TDevice;
class TDeviceList;

// Partition type codes.
bool IsFatPartitionType(uint8_t type);
bool IsExtendedPartitionType(uint8_t type);

class TDriveList {
 public:
  TDriveList() = default;
  ~TDriveList() { Clear(); }
  TDriveList(const TDriveList&) = delete;
  TDriveList& operator=(const TDriveList&) = delete;

  void Clear();
  int Count() const { return static_cast<int>(Volumes.size()); }
  TVolumeBase* Items(int index) const;
  // Plain append (used by the reconstruction); returns the volume.
  TVolumeBase* Add(std::unique_ptr<TVolumeBase> volume);

  void AddDeviceDrives(TDevice* device);
  // Walks the table at `tableSector`; starts are relative to it, links to the
  // next extended table relative to `extendedBase`. A table sector already
  // read in this walk is not read again.
  void AddPartitions(TDevice* device, uint32_t tableSector, uint32_t extendedBase);
  // Appends a lost volume whose boot sector is at `sector`, opened quietly,
  // " (lost)" appended to its name.
  TVolumeBase* AddLostDrive(TDevice* device, uint32_t sector);
  // The same for a boot sector that is not the volume's first sector (a FAT32
  // backup whose primary is gone): the volume starts at `volumeStart`.
  TVolumeBase* AddLostDrive(TDevice* device, uint32_t sector, uint32_t volumeStart);

  // The index of the volume whose Open runs now, else -1: a front end that
  // shows messages per volume learns whose a message is.
  int OpeningIndex() const { return FOpening; }

 private:
  void OpenLast(bool quiet);
  void WalkTable(TDevice* device, uint32_t tableSector, uint32_t extendedBase,
                 std::vector<uint32_t>& visited);
  TVolumeBase* Append(TDevice* device, uint8_t flags, uint32_t start, uint32_t sectors);

  std::vector<std::unique_ptr<TVolumeBase>> Volumes;
  int FOpening = -1;
};

// Rebuilds both lists under the progress dialog; false when cancelled.
bool ScanDevicesAndDrives(TDeviceList& devices, TDriveList& drives);

}  // namespace pelmore
