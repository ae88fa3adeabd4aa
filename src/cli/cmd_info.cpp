// pelmore-cli info DEVICE: the drive information of one device.
#include <iostream>

#include "cli/context.h"
#include "storage/ldiskio.h"
#include "storage/pdiskio.h"

namespace cli {
namespace {

using namespace pelmore;

// Takes exactly one argument, a device index. It prints a header line and then one tab-separated
// row with the device's name and geometry.
int RunInfo(const GlobalOptions& options, const std::vector<std::string>& args) {
  if (args.size() != 1) return Fail(kExitUsage, "usage: info DEVICE");
  TSession session;
  if (int rc = session.Open(options)) return rc;
  TDevice* device = nullptr;
  if (int rc = session.ResolveDevice(args[0], device)) return rc;
  // As the drive information dialog: a failed query shows zeros.
  TDiskGeometry g;
  // Any device kind other than physical is queried as a logical drive by its DriveNumber. Neither
  // query's result is checked, so the row is printed and the exit code is 0 either way.
  if (device->Kind != kDeviceKindPhysical) GetLogicalGeometry(device->DriveNumber, g);
  else GetPhysicalGeometry(device->DriveNumber, g);
  std::cout << "drive\tcylinders\theads\tsectors_per_track\tsectors\tbytes_per_sector\n"
            << device->Name << '\t' << g.Cylinders << '\t' << g.Heads << '\t' << g.SectorsPerTrack << '\t'
            << g.TotalSectors << '\t' << g.BytesPerSector << '\n';
  return kExitOk;
}

CommandRegistrar registrar({"info", "info DEVICE",
                            "      the geometry of a device: cylinders, heads, sectors per track, sectors,\n"
                            "      bytes per sector",
                            RunInfo});

}  // namespace
}  // namespace cli
