// pdiskio: physical disks by BIOS drive number (0, 1 floppies; 128 and up hard
// disks), read in 512-byte sectors, through the native device-file path or the
// Windows 9x driver path.
#pragma once

#include <cstdint>

namespace pelmore {

struct TDiskGeometry {
  uint16_t MediaKind = 0;  // 0 unknown, 1 floppy, 2 removable, 3 fixed, 4 CD-ROM
  uint16_t Removable = 0;
  uint32_t Heads = 0;
  uint32_t Cylinders = 0;
  uint32_t SectorsPerTrack = 0;
  uint32_t BytesPerSector = 0;
  uint32_t TotalSectors = 0;
};

// Windows 9x path switches; true at start.
extern bool Int13Enabled;
extern bool Int13ExtEnabled;

bool ReadPhysicalSectors(uint8_t drive, uint32_t sector, uint16_t count, bool PromptOnError,
                         void* buffer);
bool GetPhysicalGeometry(uint8_t drive, TDiskGeometry& geometry);

// Closes the cached disk handle (the next read opens it again).
void ClosePhysicalHandle();

}  // namespace pelmore
