// Installs the FAT classes behind the storage layer's two seams.
#include "recovery/engine.h"

#include <memory>

#include "fatfs/diskfs.h"
#include "recovery/analyser.h"
#include "storage/lostdrives.h"

namespace pelmore {

void InstallEngine() {
  InstallFATVolumes();
  SetLostDriveAnalyserFactory([](TDriveList& drives) -> std::unique_ptr<TLostDriveAnalyser> {
    return std::make_unique<TFATAnalyser>(&drives);
  });
}

}  // namespace pelmore
