// Fuzz target: a disk image that is the input, walked for its partition tables
// (extended chains included) and then searched sector by sector for lost volumes,
// with the FAT volume and the analyser installed; the partition table script of what
// was found is written too.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/sources.h"
#include "recovery/analyser_table.h"
#include "recovery/engine.h"
#include "storage/device.h"
#include "storage/diskaccess.h"
#include "storage/drivelist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelmore;
  static const bool started = [] {
    platform::SetImagesOnly(true);
    StartDiskAccess(false);
    InstallEngine();
    return true;
  }();
  (void)started;
  if (size < 512) return 0;
  char path[] = "/tmp/pelmore-fuzz-partitions-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    ::unlink(path);
    return 0;
  }
  ::close(fd);
  platform::ClearImageFiles();
  if (platform::AddImageFile(path)) {
    TDevice device;
    device.Kind = kDeviceKindPhysical;
    device.DriveNumber = 128;
    device.BytesPerSector = 512;
    device.TotalSectors = static_cast<uint32_t>(size / 512);
    device.PartitionFlags = 1;
    TDriveList drives;
    drives.AddDeviceDrives(&device);
    device.FindLostDrives(0, device.TotalSectors - 1, drives);
    (void)PartitionTableScript(device, drives);
    drives.Clear();
  }
  platform::ClearImageFiles();
  ::unlink(path);
  return 0;
}
