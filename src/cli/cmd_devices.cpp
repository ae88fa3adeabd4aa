// pelmore-cli devices: the device list, one line per device.
#include <iostream>

#include "cli/context.h"
#include "foundation/tsvtext.h"

namespace cli {
namespace {

int RunDevices(const GlobalOptions& options, const std::vector<std::string>& args) {
  if (!args.empty()) return Fail(kExitUsage, "devices takes no arguments");
  TSession session;
  if (int rc = session.Open(options)) return rc;
  std::cout << "index\tname\tkind\tdrive\tsectors\tbytes_per_sector\tsource\n";
  for (int i = 0; i < session.Devices.Count(); ++i) {
    const pelmore::TDevice& d = *session.Devices.Items(i);
    // A logical device is shown as a drive letter counted from 1 (DriveNumber 3 gives "C:"); a
    // physical one is shown as its number, such as 128.
    const bool logical = d.Kind == pelmore::kDeviceKindLogical;
    const std::string drive =
        logical ? std::string(1, static_cast<char>('A' + d.DriveNumber - 1)) + ":" : std::to_string(d.DriveNumber);
    // Name and source pass through EscapeTSVField so each device stays one tab-separated row; the
    // other fields are numbers or fixed words.
    std::cout << i << '\t' << pelmore::EscapeTSVField(d.Name) << '\t' << (logical ? "logical" : "physical") << '\t' << drive << '\t'
              << d.TotalSectors << '\t' << d.BytesPerSector << '\t' << pelmore::EscapeTSVField(DeviceSource(d)) << '\n';
  }
  return kExitOk;
}

CommandRegistrar registrar({"devices", "devices",
                            "      the disks (by BIOS number) and drives (by letter): index, name with size,\n"
                            "      kind, drive, sectors, bytes per sector, source",
                            RunDevices});

}  // namespace
}  // namespace cli
