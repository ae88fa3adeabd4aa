/*
 * Starts and stops the physical and logical disk-access layers together. A flag records a
 * completed start, so a second start first shuts the earlier one down.
 */
#include "storage/diskaccess.h"

#include "foundation/helpers.h"
#include "storage/diskstate.h"

namespace pelmore {

namespace {
bool g_started = false;
}

bool NativeDiskAccess() { return IsWindowsNT(); }

void StartDiskAccess(bool win9x) {
  if (g_started) StopDiskAccess();
  SetWin9xMode(win9x);
  detail::StartPhysicalAccess(win9x);
  detail::StartLogicalAccess(win9x);
  g_started = true;
}

void StopDiskAccess() {
  detail::StopPhysicalAccess();
  detail::StopLogicalAccess();
  g_started = false;
}

}  // namespace pelmore
