// Start and end of the disk-access layers, and the choice of platform path.
#pragma once

namespace pelmore {

// True on the native (device-file) path; false when the Windows 9x driver path
// was chosen for this run.
bool NativeDiskAccess();

// Chooses the path for the run and does the start-up work of that path: on
// the Windows 9x path the drivers are loaded (a box reports one that fails).
// Calling it again shuts the previous path down first.
void StartDiskAccess(bool win9x);
// Closes cached handles and unloads the drivers.
void StopDiskAccess();

}  // namespace pelmore
