// TVolumeBase: what the drive list knows of a volume. The FAT volume derives
// from it; the volume factory decides which class the drive list creates.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pelmore {

class TDevice;

enum : uint8_t {
  kVolumeLost = 0x01,         // not listed in a partition table
  kVolumeWithoutBoot = 0x02,  // rebuilt without boot sector (set with kVolumeLost)
  kVolumeEmptyFat = 0x04,     // the FAT was found empty at open
};

class TVolumeBase {
 public:
  TVolumeBase() = default;
  virtual ~TVolumeBase() = default;
  TVolumeBase(const TVolumeBase&) = delete;
  TVolumeBase& operator=(const TVolumeBase&) = delete;

  TDevice* Device = nullptr;  // not owned
  std::string Name;
  uint8_t Flags = 0;
  int32_t BootSector = 0;
  int32_t VolumeStart = 0;
  uint32_t VolumeSectors = 0;

  // Reads sectors of the volume: the device's sectors from VolumeStart on.
  virtual bool ReadSectors(uint32_t sector, uint16_t count, void* buffer, bool PromptOnError);
  // Reads the boot sector and records whether that worked; quiet suppresses
  // message boxes. The base class also takes the label of a FAT boot sector.
  virtual bool Open(bool quiet);
  virtual bool IsOpened() const { return Opened; }

  // For listings: "FAT12", "FAT16", "FAT32" or empty; bytes per cluster or 0.
  virtual std::string FileSystemName() const { return FatType; }
  virtual uint32_t ClusterBytes() const { return ClusterSize; }

 protected:
  bool Opened = false;
  std::string FatType;
  uint32_t ClusterSize = 0;
};

using TVolumeFactory = std::function<std::unique_ptr<TVolumeBase>()>;

// Installs the creator of new volumes; an empty function restores the default
// (a plain TVolumeBase).
void SetVolumeFactory(TVolumeFactory factory);
std::unique_ptr<TVolumeBase> CreateVolume();

}  // namespace pelmore
