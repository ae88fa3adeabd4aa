// ldiskio: logical drives by letter index (1 = A:), sectors counted from the
// start of the volume.
#pragma once

#include <cstdint>

#include "storage/pdiskio.h"

namespace pelmore {

extern bool Int25Enabled;  // Windows 9x absolute reads; true at start
// Windows 9x: the extended absolute read (7305h) is offered by the system.
extern bool ExtendedReadAvailable;

bool ReadLogicalSectors(uint8_t drive, uint32_t sector, uint16_t count, void* buffer);
bool GetLogicalGeometry(uint8_t drive, TDiskGeometry& geometry);

void CloseLogicalHandle();

// The version test behind ExtendedReadAvailable.
bool ComputeExtendedReadAvailable(uint32_t platformId, uint32_t major, uint32_t minor,
                                  const char* servicePack);

}  // namespace pelmore
