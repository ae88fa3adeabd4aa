// pelmore-cli find-drives: the lost-drive search on one device, then the drive
// list with the volumes it found; or, with "then", another command that sees them.
#include <iostream>
#include <optional>

#include "cli/context.h"
#include "cli/report.h"
#include "foundation/tsvtext.h"
#include "fatfs/diskfs.h"
#include "foundation/consolehost.h"
#include "foundation/helpers.h"
#include "recovery/analyser_table.h"
#include "recovery/engine.h"
#include "storage/device.h"
#include "storage/lostdrives.h"

namespace cli {
namespace {

using namespace pelmore;

// End and OnReadError stay empty unless given, so their defaults can be chosen once the device is
// known.
struct TFindArgs {
  std::string Device;
  uint32_t Start = 0;
  std::optional<uint32_t> End;
  std::optional<TModalResult> OnReadError;
  bool Table = false;  // print an sfdisk script instead of the drive list
  std::vector<std::string> Then;  // the follow-up command and its arguments
};

// Parses left to right; "then" ends parsing, and every argument after it belongs to the follow-up
// command, even ones that look like options.
int ParseArgs(const std::vector<std::string>& args, TFindArgs& out) {
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the argument after the option as its value and moves i past it; returns false when the
    // option is the last argument. The option name is not used.
    auto value = [&](const char* option, std::string& v) -> bool {
      if (i + 1 >= args.size()) return false;
      v = args[++i];
      (void)option;
      return true;
    };
    std::string v;
    if (a == "then") {
      out.Then.assign(args.begin() + static_cast<long>(i) + 1, args.end());
      if (out.Then.empty()) return Fail(kExitUsage, "find-drives: 'then' needs a command");
      break;
    } else if (a == "--start" || a == "--end") {
      uint32_t n = 0;
      // Both --start and --end need a following value that parses as an unsigned 32-bit number.
      if (!value(a.c_str(), v) || !TryParseUInt32(v, n))
        return Fail(kExitUsage, "find-drives: " + a + " needs a sector number");
      if (a == "--start") out.Start = n;
      else out.End = n;
    } else if (a == "--table") {
      out.Table = true;
    } else if (a == "--on-read-error") {
      // The assignment inside the condition stores the parsed policy; an empty result from
      // ParseReadErrorPolicy means the word was not one of the four.
      if (!value(a.c_str(), v) || !(out.OnReadError = ParseReadErrorPolicy(v)))
        return Fail(kExitUsage, "find-drives: --on-read-error needs ask, abort, retry or ignore");
    } else if (a.size() > 1 && a[0] == '-') {
      return Fail(kExitUsage, "find-drives: unknown option '" + a + "'");
    } else if (out.Device.empty()) {
      // The first positional argument is the device; any further one is an error.
      out.Device = a;
    } else {
      return Fail(kExitUsage, "find-drives: unexpected argument '" + a + "'");
    }
  }
  if (out.Device.empty()) return Fail(kExitUsage, "find-drives needs a DEVICE index (see 'devices')");
  uint32_t index = 0;
  // The device must be numeric before any disk is opened; whether the index names an existing
  // device is checked later, by ResolveDevice.
  if (!TryParseUInt32(out.Device, index))
    return Fail(kExitUsage, "DEVICE must be a device index as 'devices' prints it, not '" +
                                out.Device + "'");
  // Checked here only when --end was given; a --start past the default end is caught after the
  // device is resolved.
  if (out.End && out.Start > *out.End)
    return Fail(kExitUsage, "find-drives: --start " + std::to_string(out.Start) +
                                " lies after --end " + std::to_string(*out.End));
  return kExitOk;
}

// FAT volumes report FAT12, FAT16 or FAT32 and their own cluster size; an unknown FAT type, or an
// empty file system name for other volumes, prints as "-".
std::string FatName(const TVolumeBase& v, uint32_t& clusterBytes) {
  clusterBytes = v.ClusterBytes();
  std::string type = v.FileSystemName();
  if (const auto* fat = dynamic_cast<const TFATdrive*>(&v)) {
    clusterBytes = fat->BytesPerCluster;
    type = fat->FATType == kFAT12 ? "FAT12" : fat->FATType == kFAT16 ? "FAT16"
         : fat->FATType == kFAT32 ? "FAT32" : "";
  }
  return type.empty() ? "-" : type;
}

// The drive list as `drives` prints it, with a last column marking the volumes
// that a search of this run found (lost or rebuilt: no scan lists those).
void PrintDrives(const TSession& session) {
  std::cout << "index\tcaption\tfat\tstart\tsectors\tcluster_bytes\tflags\tfound\n";
  for (int i = 0; i < session.Drives.Count(); ++i) {
    const TVolumeBase& v = *session.Drives.Items(i);
    std::string caption = v.Name.empty() ? "NONAME" : v.Name;
    caption += "   on ";
    const int d = session.Devices.IndexOf(v.Device);
    if (d >= 0) caption += session.Devices.GetDeviceName(d, false);
    uint32_t clusterBytes = 0;
    const std::string type = FatName(v, clusterBytes);
    std::cout << i << '\t' << EscapeTSVField(caption) << '\t' << type << '\t' << v.VolumeStart << '\t'
              << v.VolumeSectors << '\t' << clusterBytes << '\t' << unsigned{v.Flags} << '\t'
              << ((v.Flags & kVolumeLost) ? "new" : "-") << '\n';
  }
}

int RunFindDrives(const GlobalOptions& options, const std::vector<std::string>& args) {
  TFindArgs a;
  if (int rc = ParseArgs(args, a)) return rc;
  uint32_t deviceIndex = 0;
  // ParseArgs already checked that the device parses, so the result is not checked again.
  TryParseUInt32(a.Device, deviceIndex);

  // With 'then' no disk is opened here: the search is queued on options.Chain with the device
  // index and range, and the follow-up command runs it when its session opens the disks.
  if (!a.Then.empty()) {
    // The next command opens its own lists; the search runs again right after its scan.
    const Command* next = nullptr;
    // The loop does not stop at the first match, so the last command with that name is taken.
    for (const auto& c : Commands())
      if (c.Name == a.Then[0]) next = &c;
    if (next == nullptr) return Fail(kExitUsage, "find-drives: unknown command '" + a.Then[0] + "'");
    // The read error policy and the table script apply only to a search run and printed here, so
    // both are refused with 'then'.
    if (a.OnReadError)
      return Fail(kExitUsage, "find-drives: --on-read-error cannot be combined with 'then'");
    if (a.Table) return Fail(kExitUsage, "find-drives: --table cannot be combined with 'then'");
    if (options.Chain == nullptr) return Fail(kExitUsage, "find-drives: 'then' is not available here");
    options.Chain->LostDrives.push_back({deviceIndex, a.Start, a.End});
    // LostDriveRuns is read before and after the follow-up command; if it did not change, the
    // queued search never ran, which is reported while the follow-up's own exit code is still
    // returned.
    const uint32_t before = options.Chain->LostDriveRuns;
    const int rc = next->Run(options, {a.Then.begin() + 1, a.Then.end()});
    if (options.Chain->LostDriveRuns == before)
      Fail(rc, "find-drives: the search did not run before '" + a.Then[0] +
                   "' (this build's session does not repeat queued searches)");
    return rc;
  }

  TSession session;
  if (int rc = session.Open(options)) return rc;
  TDevice* device = nullptr;
  if (int rc = session.ResolveDevice(a.Device, device)) return rc;
  // The policy becomes the console host's answer to abort/retry/ignore questions raised by read
  // errors.
  if (a.OnReadError) session.ConsoleHost().Answers.AbortRetryIgnore = *a.OnReadError;
  // Without --end, the range ends where DefaultLostDriveRange puts it for this device's size.
  const uint32_t end = a.End ? *a.End : DefaultLostDriveRange(device->TotalSectors).End;
  if (a.Start > end)
    return Fail(kExitUsage, "find-drives: --start " + std::to_string(a.Start) +
                                " lies after the end of the range (" + std::to_string(end) + ")");
  // An empty device, or a start at or past the last sector, is refused before any search.
  if (device->TotalSectors == 0 || a.Start >= device->TotalSectors)
    return Fail(kExitUsage, "find-drives: sector " + std::to_string(a.Start) +
                                " lies beyond the device (" + std::to_string(device->TotalSectors) +
                                " sectors)");
  TOperationReport report;
  // Found volumes are added to session.Drives, so the table script and the listing below include
  // them.
  device->FindLostDrives(a.Start, end, session.Drives, &report);
  session.ClearProgress();
  if (a.Table) {
    const std::string script = PartitionTableScript(*device, session.Drives);
    // An empty script means the device had no FAT volume to describe.
    if (script.empty())
      return Fail(kExitDataErr, "find-drives: no FAT volume on device " + a.Device +
                                 " to write a partition table for");
    std::cout << script;
    // The exit code follows the search report, so read failures during the search still show after
    // the script is printed.
    return FinishWithReport("find-drives", report);
  }
  PrintDrives(session);
  return FinishWithReport("find-drives", report);
}

CommandRegistrar registrar(
    {"find-drives", "find-drives DEVICE [--start S] [--end S] [--table] [--on-read-error POLICY] [then COMMAND ARGS...]",
     "      searches sectors S..E of a device (default: the whole device) for FAT volumes that no\n"
     "      partition table lists: boot sectors (named \" (lost)\"; a FAT32 backup boot sector\n"
     "      whose primary is gone gives the volume at its real start) and volumes rebuilt from\n"
     "      their FATs and folders (\"DRIVE (without BootSec)\"); prints the drive list as 'drives'\n"
     "      does, with found = new for them. --table prints instead an sfdisk script of the\n"
     "      device's volumes (found and listed) to review and apply to a copy of the disk, e.g.\n"
     "        pelmore-cli --image disk.img find-drives 0 --table > t; cp disk.img copy.img;\n"
     "        sfdisk copy.img < t\n"
     "      The source is never written. POLICY answers a read error: ask, abort (default), retry\n"
     "      or ignore. With 'then', the search runs again when COMMAND opens the\n"
     "      disks, so COMMAND can name the found volumes by the indexes printed here, e.g.\n"
     "        pelmore-cli --image disk.img find-drives 0 --end 200000 then ls 3 / -r\n"
     "      Several searches chain: find-drives 0 then find-drives 1 then drives",
     RunFindDrives});

}  // namespace
}  // namespace cli
