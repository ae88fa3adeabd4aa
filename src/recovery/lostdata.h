// The lost-data search: folders and root directories that no entry reaches any
// more, and files recognised by their signature, added to the volume's "Lost".
#pragma once

#include "foundation/report.h"

namespace pelmore {

class TFATdrive;
class TStatusDialog;

// Asks for the cluster range through ClusterDialog(), then searches under the
// progress dialog (StatusDialog() when progress is null). What it finds replaces
// the content of drive.LostDir; Cancel keeps what was found so far. The report
// counts the items found and names what could not be read or searched.
TOperationReport FindLostData(TFATdrive& drive, TStatusDialog* progress);

// Installs the recovery operations (lost-data search, find, save) in the FAT
// volume's hooks. InstallEngine calls it.
void InstallRecoveryHooks();

}  // namespace pelmore
