// Start-up state shared by pdiskio, ldiskio and diskaccess (not a public header).
#pragma once

#include "platform/rawfile.h"
#include "platform/sources.h"
#include "platform/vxd.h"
#include "storage/pdiskio.h"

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

// Geometry of a disk or volume as the platform describes it, without opening it, so
// that listing needs no permission; a CD-ROM reports 2048-byte sectors. False when
// the size cannot be had or no medium is present.
bool SourceGeometry(const platform::TSource& source, bool cdRom, TDiskGeometry& g);

// A run longer than one 64 KiB chunk (a read-ahead fill) is first read in one call
// from the handle's position: on a clean source that is the same bytes for a
// fraction of the calls. False when that read fails or falls short; the caller then
// reads the run in chunks with its error handling, as if this had not been tried.
bool ReadWholeRun(platform::TRawFile& file, uint8_t* out, size_t bytes);

}  // namespace pelmore::detail
