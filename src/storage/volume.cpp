/*
 * Provides the base volume, which reads its device's sectors offset by VolumeStart and takes a
 * file-system name, label and cluster size from its boot sector. It also holds the process-wide
 * factory that decides which volume class CreateVolume returns; the factory must be installed
 * before volumes are created for the installed class to be used.
 */
#include "storage/volume.h"

#include <vector>

#include "platform/sources.h"
#include "storage/device.h"

namespace pelmore {

namespace {
// A function-local static, created on first use and shared by every caller.
TVolumeFactory& Factory() {
  static TVolumeFactory factory;
  return factory;
}
}  // namespace

bool TVolumeBase::ReadSectors(uint32_t sector, uint16_t count, void* buffer, bool PromptOnError) {
  if (!Device) return false;
  // Volume-relative sector 0 is device sector VolumeStart.
  return Device->ReadSectors(static_cast<uint32_t>(VolumeStart) + sector, count, buffer, PromptOnError);
}

bool TVolumeBase::Open(bool /*quiet*/) {
  Opened = false;
  FatType.clear();
  ClusterSize = 0;
  if (!Device) return false;
  const size_t bytes = Device->BytesPerSector >= 512 ? Device->BytesPerSector : 512;
  std::vector<uint8_t> boot(bytes);
  // BootSector is a device sector; subtracting VolumeStart turns it into the volume-relative
  // number that ReadSectors adds back.
  if (!ReadSectors(static_cast<uint32_t>(BootSector - VolumeStart), 1, boot.data(), false)) return false;
  std::string label;
  FatType = platform::ProbeFatBootSector(boot.data(), boot.size(), &label);
  if (!FatType.empty()) {
    Name = label;
    // Bytes per sector times sectors per cluster: 512 and 8 give 4096.
    ClusterSize = static_cast<uint32_t>(boot[0x0B] | (boot[0x0C] << 8)) * boot[0x0D];
  }
  // A readable sector that is not FAT still opens, with an empty type and a cluster size of zero.
  Opened = true;
  return true;
}

void SetVolumeFactory(TVolumeFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<TVolumeBase> CreateVolume() {
  // An empty factory, or one that returns null, yields a plain TVolumeBase.
  if (auto& f = Factory()) {
    if (auto v = f()) return v;
  }
  return std::make_unique<TVolumeBase>();
}

}  // namespace pelmore
