// Start-up state shared by pdiskio, ldiskio and diskaccess (not a public header).
#pragma once

#include "platform/vxd.h"

namespace pelmore::detail {

// Windows 9x driver handles; invalid on the native path or when loading failed.
extern platform::THandle Int13ExtDriver;
extern platform::THandle Vwin32Driver;
extern platform::THandle Int2fDriver;

void StartPhysicalAccess(bool win9x);
void StopPhysicalAccess();
void StartLogicalAccess(bool win9x);
void StopLogicalAccess();

// Shows a read-error box with Abort, Retry and Ignore and answers it.
enum class TReadAnswer { Abort, Retry, Ignore };
TReadAnswer AskReadError(const std::string& text, const std::string& caption);

}  // namespace pelmore::detail
