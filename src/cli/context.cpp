/*
 * Implements TSession, which each command opens once. Open builds the console host, the optional
 * stderr log, the engine session, the progress view and the image list, then scans devices and
 * volumes. While scanning, it stores the host's messages tagged with the volume being opened,
 * re-runs the lost-drive searches queued by earlier commands, and then runs the queued lost-data
 * searches. Messages about a volume are printed later, by ResolveVolume, when a command names that
 * volume; the other messages are printed by PrintDeviceMessages. ResolveDevice and ResolveVolume
 * turn index arguments into list items, printing a message and returning an exit code when they
 * fail.
 */
#include "cli/context.h"

#include "cli/volpath.h"

#include <cerrno>

#include "foundation/consolehost.h"
#include "foundation/consoleprogress.h"
#include "foundation/debuglog.h"
#include "foundation/helpers.h"
#include "foundation/options.h"
#include "foundation/statusmodel.h"
#include "platform/rawfile.h"
#include "platform/sources.h"
#include "recovery/engine.h"
#include "storage/device.h"
#include "storage/lostdrives.h"

namespace cli {

using namespace pelmore;

TSession::TSession() = default;

// The lists are emptied before the engine ends, and the engine ends before the log sink is freed.
// The host and the progress view are destroyed afterwards, with the other members.
TSession::~TSession() {
  Drives.Clear();
  Devices.Clear();
  Engine.reset();
  LogSink.reset();
}

void TSession::ClearProgress() {
  if (Progress) Progress->Clear();
}

int TSession::Open(const GlobalOptions& options) {
  Host = std::make_unique<TConsoleHost>();
  // Any output through the host first moves the progress line out of the way.
  Host->BeforeOutput = [this] { ClearProgress(); };
  if (options.Debug) LogSink = std::make_unique<TStreamLogSink>(AppDebugBox(), stderr);
  // The settings apply to the access layers as they do in the desktop program.
  Engine.emplace(TEngineSession::TStart{Host.get(), options.Win9x, true});
  // A nonzero --codepage replaces the OEM code page in the settings for this run; 0 keeps the
  // setting.
  if (options.CodePage != 0) AppOptions().OemCodePage = options.CodePage;
  Progress = std::make_unique<TConsoleProgress>(stderr, options.Progress);
  StatusDialog().SetView(Progress.get());

  platform::SetImagesOnly(options.ImagesOnly);
  for (const auto& image : options.Images) {
    std::string error;
    if (!platform::AddImageFile(image, &error)) {
      // EEXIST from the image layer becomes a usage error (64); any other failure becomes 66.
      const int code = platform::LastError() == EEXIST ? kExitUsage : kExitNoInput;
      return Fail(code, "cannot use image " + error);
    }
  }
  // Messages of the scan wait for the command that opens what they are about.
  Host->Capture = [this](TMsgKind kind, TMsgButtons, const std::string& text,
                         const std::string& caption) {
    // OpeningIndex gives the volume being opened, or a negative value when none is being opened;
    // PrintDeviceMessages prints only the negative ones.
    FScanMessages.push_back({Drives.OpeningIndex(), kind, text, caption});
  };
  {
    TReportScope scope(FScanReport);
    ScanDevicesAndDrives(Devices, Drives);
    // Each command builds its own lists; volumes that find-drives found earlier in
    // this invocation are found again here so the following command can use them.
    if (options.Chain != nullptr) {
      for (const TQueuedLostDriveSearch& q : options.Chain->LostDrives) {
        // A queued search whose device index is outside this scan's list, or whose device is null,
        // is skipped and not counted in LostDriveRuns.
        if (q.DeviceIndex >= static_cast<uint32_t>(Devices.Count())) continue;
        TDevice* device = Devices.Items(static_cast<int>(q.DeviceIndex));
        if (device == nullptr) continue;
        const uint32_t end = q.End ? *q.End : DefaultLostDriveRange(device->TotalSectors).End;
        device->FindLostDrives(q.Start, end, Drives);
        // options is const, but Chain is a pointer, so the run count can still be updated through
        // it.
        ++options.Chain->LostDriveRuns;
      }
    }
  }
  // With Capture cleared, messages after the scan are printed at once instead of being held.
  Host->Capture = nullptr;
  // Lost-data searches of "find-lost ... then", on these volumes.
  const int searched = options.Chain != nullptr ? RunQueuedLostDataSearches(*this, options.Chain->LostData) : kExitOk;
  ClearProgress();
  return searched;
}

void TSession::PrintDeviceMessages() const {
  for (const auto& m : FScanMessages) {
    if (m.Volume < 0) Host->Print(m.Kind, m.Text, m.Caption);
  }
}

namespace {
// Returns false when text is not an unsigned 32-bit number, which callers report as a usage error.
// A number at or past count gives index -1. Example: with count 3, "2" gives 2 and "3" gives -1.
bool ParseIndex(const std::string& text, int count, int& index) {
  uint32_t value = 0;
  if (text.empty() || !TryParseUInt32(text, value)) return false;
  index = value < static_cast<uint32_t>(count) ? static_cast<int>(value) : -1;
  return true;
}
}  // namespace

int TSession::ResolveDevice(const std::string& text, TDevice*& device) const {
  device = nullptr;
  int index = -1;
  if (!ParseIndex(text, Devices.Count(), index))
    return Fail(kExitUsage, "DEVICE must be a device index as 'devices' prints it, not '" + text + "'");
  if (index < 0)
    return Fail(kExitNoInput, "no device " + text + " (" + std::to_string(Devices.Count()) +
                                  " found; see 'devices')");
  device = Devices.Items(index);
  return kExitOk;
}

int TSession::ResolveVolume(const std::string& text, TVolumeBase*& volume) const {
  volume = nullptr;
  int index = -1;
  if (!ParseIndex(text, Drives.Count(), index))
    return Fail(kExitUsage, "VOL must be a volume index as 'drives' prints it, not '" + text + "'");
  if (index < 0)
    return Fail(kExitNoInput, "no volume " + text + " (" + std::to_string(Drives.Count()) +
                                  " found; see 'drives')");
  volume = Drives.Items(index);
  // Later messages carry this prefix, including the volume's held scan messages printed just
  // below.
  Host->Prefix = "volume " + std::to_string(index) + ": ";
  for (const auto& m : FScanMessages) {
    if (m.Volume == index) Host->Print(m.Kind, m.Text, m.Caption);
  }
  return kExitOk;
}

std::string DeviceSource(const TDevice& device) {
  const platform::TSource* s = nullptr;
  if (device.Kind == kDeviceKindPhysical) s = platform::PhysicalSource(device.DriveNumber);
  else if (device.Kind == kDeviceKindLogical) s = platform::LogicalSource(device.DriveNumber);
  // Empty for a device that is neither physical nor logical, or that has no source.
  return s ? s->Path : std::string();
}

}  // namespace cli
