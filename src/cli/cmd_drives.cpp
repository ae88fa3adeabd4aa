// pelmore-cli drives: the volumes of the drive list, one line per volume.
#include <iostream>

#include "cli/context.h"
#include "cli/report.h"
#include "foundation/tsvtext.h"
#if __has_include("fatfs/diskfs.h")
#include "fatfs/diskfs.h"
#define PELMORE_HAVE_DISKFS 1
#endif

namespace cli {
namespace {

using namespace pelmore;

// FAT type and cluster size: from the FAT volume when the engine made one.
void Describe(const TVolumeBase& volume, std::string& type, uint32_t& clusterBytes) {
  type = volume.FileSystemName();
  clusterBytes = volume.ClusterBytes();
#ifdef PELMORE_HAVE_DISKFS
  if (const auto* fat = dynamic_cast<const TFATdrive*>(&volume)) {
    switch (fat->FATType) {
      case kFAT12: type = "FAT12"; break;
      case kFAT16: type = "FAT16"; break;
      case kFAT32: type = "FAT32"; break;
      default: type.clear(); break;
    }
    clusterBytes = fat->BytesPerCluster;
  }
#endif
}

// The caption the drive selection dialog shows for a volume.
std::string Caption(const TSession& session, const TVolumeBase& volume) {
  std::string caption = volume.Name.empty() ? "NONAME" : volume.Name;
  caption += "   on ";
  const int index = session.Devices.IndexOf(volume.Device);
  if (index >= 0) caption += session.Devices.GetDeviceName(index, false);
  return caption;
}

int RunDrives(const GlobalOptions& options, const std::vector<std::string>& args) {
  if (!args.empty()) return Fail(kExitUsage, "drives takes no arguments");
  TSession session;
  if (int rc = session.Open(options)) return rc;
  std::cout << "index\tcaption\tfat\tstart\tsectors\tcluster_bytes\tflags\n";
  for (int i = 0; i < session.Drives.Count(); ++i) {
    const TVolumeBase& v = *session.Drives.Items(i);
    std::string type;
    uint32_t clusterBytes = 0;
    Describe(v, type, clusterBytes);
    std::cout << i << '\t' << EscapeTSVField(Caption(session, v)) << '\t' << (type.empty() ? "-" : type) << '\t'
              << v.VolumeStart << '\t' << v.VolumeSectors << '\t' << clusterBytes << '\t'
              << static_cast<unsigned>(v.Flags) << '\n';
  }
  std::cout.flush();
  // A disk that could not be read may hold volumes missing from the list.
  session.PrintDeviceMessages();
  TOperationReport scan;
  scan.Merge(session.ScanReport());
  scan.Entries = static_cast<uint64_t>(session.Drives.Count());
  if (scan.Has(TFailureKind::Read)) return FinishWithReport("drives", scan);
  return kExitOk;
}

CommandRegistrar registrar({"drives", "drives",
                            "      the volumes: index, caption, FAT type, start, sectors, cluster bytes, flags",
                            RunDrives});

}  // namespace
}  // namespace cli
