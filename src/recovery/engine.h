// Wires the engine's layers together and holds what one run of a front end
// shares across the process.
#pragma once

namespace pelmore {

class THost;

// The FAT volume behind the drive list, the FAT analyser behind the lost-drive
// search and the recovery operations behind the volume's commands. Tests that
// need real volumes call it; front ends get it from TEngineSession.
void InstallEngine();
// Takes them away again (the seams then make nothing).
void UninstallEngine();

// One run of a front end. The engine keeps process-wide state (the host port,
// the settings, the disk access layers, the read-ahead cache, the dialog ports,
// the wiring between layers); the session sets it up in one order and tears it
// down in the reverse one, so that no run leaves anything behind for the next
// (a test, a later command). The device and drive lists belong to the front
// end's views of them and are freed before the session ends.
class TEngineSession {
 public:
  struct TStart {
    THost* Host = nullptr;        // the front end's host port (nullptr: the default)
    bool Win9x = false;           // read through the emulated Windows 9x drivers
    bool LoadSettings = true;     // read the settings file and apply it to the access layers
  };
  // In order: host port, engine wiring, settings, disk access.
  explicit TEngineSession(const TStart& start);
  // In reverse: read-ahead cache emptied, disk access stopped, dialog ports and
  // the views of the progress dialog removed, engine unwired, host port restored.
  ~TEngineSession();
  TEngineSession(const TEngineSession&) = delete;
  TEngineSession& operator=(const TEngineSession&) = delete;

 private:
  THost* FPreviousHost = nullptr;
};

}  // namespace pelmore
