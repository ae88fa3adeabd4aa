// Installs the FAT classes behind the storage layer's two seams, the recovery
// operations behind the FAT volume's hooks, and runs a front end's session.
#include "recovery/engine.h"

#include <memory>

#include "fatfs/diskfs.h"
#include "fatfs/views.h"
#include "foundation/helpers.h"
#include "foundation/host.h"
#include "foundation/options.h"
#include "foundation/rangemodel.h"
#include "foundation/statusmodel.h"
#include "recovery/analyser.h"
#include "recovery/dirselmodel.h"
#include "recovery/findmodel.h"
#include "recovery/lostdata.h"
#include "storage/device.h"
#include "storage/diskaccess.h"
#include "storage/drivelist.h"
#include "storage/ldiskio.h"
#include "storage/lostdrives.h"
#include "storage/pdiskio.h"

namespace pelmore {

// Each lost-drive search gets a TFATAnalyser that appends rebuilt volumes to the drive list handed
// to the factory.
void InstallEngine() {
  InstallFATVolumes();
  InstallRecoveryHooks();
  SetLostDriveAnalyserFactory([](TDriveList& drives) -> std::unique_ptr<TLostDriveAnalyser> {
    return std::make_unique<TFATAnalyser>(&drives);
  });
}

// Undoes InstallEngine in the reverse order: the analyser factory first, the volume factory last.
void UninstallEngine() {
  SetLostDriveAnalyserFactory({});
  SetFATRecoveryHooks({});
  SetVolumeFactory({});
}

// The previous host is saved in the initializer, before SetHost replaces it, so that the
// destructor can put it back.
TEngineSession::TEngineSession(const TStart& start) : FPreviousHost(&Host()) {
  SetHost(start.Host);
  InstallEngine();
  if (start.LoadSettings) {
    TOptions& settings = AppOptions();
    settings.LoadFromRegistry();
    // Without LoadSettings the access flags keep whatever values they already had.
    Int25Enabled = settings.UseINT25;
    Int13Enabled = settings.UseINT13;
    Int13ExtEnabled = settings.UseINT13EXT;
    CacheEnabled = settings.EnableCache;
  }
  // Started last, after the flags above are set.
  StartDiskAccess(start.Win9x);
}

TEngineSession::~TEngineSession() {
  // The cache is emptied while disk access is still running, then disk access is stopped.
  ResetReadAheadCache();
  StopDiskAccess();
  SetDirSelectPort({});
  SetFindDialogPort(nullptr);
  SetRangeDialogPort(nullptr);
  SetOptionsDialogPort({});
  SetShellTypeNamePort({});
  SetNameCompare(nullptr);
  StatusDialog().SetView(nullptr);
  UninstallEngine();
  SetHost(FPreviousHost);
}

}  // namespace pelmore
