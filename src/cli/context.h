// A ready command-line session: the console host and progress view, the log on
// stderr with --debug, the chosen disk-access path, the images, and the
// device and drive lists filled by a scan.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "foundation/host.h"
#include "foundation/report.h"
#include "storage/devicelist.h"
#include "recovery/engine.h"
#include "storage/drivelist.h"

namespace pelmore {
class TConsoleHost;
class TConsoleProgress;
class TStreamLogSink;
}  // namespace pelmore

namespace cli {

class TSession {
 public:
  TSession();
  ~TSession();
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  // Sets everything up and scans. Returns kExitOk, or an exit code after a
  // one-line message on stderr (an image that is missing: 66, naming it).
  int Open(const GlobalOptions& options);

  // The device or volume an index argument names (as `devices` and `drives`
  // print them). On failure a message is printed and the exit code returned.
  int ResolveDevice(const std::string& index, pelmore::TDevice*& device) const;
  int ResolveVolume(const std::string& index, pelmore::TVolumeBase*& volume) const;

  pelmore::TConsoleHost& ConsoleHost() { return *Host; }

  // What the scan met: failed reads, and the messages it would have shown. A
  // volume's messages are printed by the command that opens it (ResolveVolume);
  // the others (about devices) by PrintDeviceMessages.
  const pelmore::TOperationReport& ScanReport() const { return FScanReport; }
  void PrintDeviceMessages() const;
  // Moves a progress line out of the way before other output on stderr.
  void ClearProgress();

  // Drives refer to devices, so they are declared after them (freed first).
  pelmore::TDeviceList Devices;
  pelmore::TDriveList Drives;

 private:
  std::unique_ptr<pelmore::TConsoleHost> Host;
  std::unique_ptr<pelmore::TConsoleProgress> Progress;
  std::unique_ptr<pelmore::TStreamLogSink> LogSink;
  // Host port, settings, disk access and the engine's wiring for this command;
  // ended after the lists, before the host it was given.
  std::optional<pelmore::TEngineSession> Engine;
  struct TScanMessage {
    int Volume;  // -1: no volume was being opened
    pelmore::TMsgKind Kind;
    std::string Text, Caption;
  };
  std::vector<TScanMessage> FScanMessages;
  pelmore::TOperationReport FScanReport;
};

// The source path of a device (image file or block device), empty if unknown.
std::string DeviceSource(const pelmore::TDevice& device);

}  // namespace cli
