// Wires the engine's layers together: the FAT volume behind the drive list and the
// FAT analyser behind the lost-drive search. Both front ends call it first thing;
// tests that need real volumes call it too.
#pragma once

#include <cstdint>
#include <optional>

namespace pelmore {

class TDeviceList;
class TDriveList;

void InstallEngine();

// Lost-drive searches that are repeated after every scan of the drive list, so that
// a command line run can name the volumes they find in a later command (each
// command rebuilds its lists). The end defaults to the proposed range's end.
struct TQueuedLostDriveSearch {
  uint32_t DeviceIndex = 0;
  uint32_t Start = 0;
  std::optional<uint32_t> End;
};
void QueueLostDriveSearch(const TQueuedLostDriveSearch& search);
void ClearQueuedLostDriveSearches();
// Runs the queued searches on freshly scanned lists, in the order queued; a device
// index that does not exist is passed over. Returns how many searches ran.
int RunQueuedLostDriveSearches(TDeviceList& devices, TDriveList& drives);
// How many queued searches have run in this process (to tell whether a later
// command saw them).
uint32_t QueuedLostDriveSearchRuns();

}  // namespace pelmore
