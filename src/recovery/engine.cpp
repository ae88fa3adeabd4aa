// Installs the FAT classes behind the storage layer's two seams, and the recovery
// operations behind the FAT volume's hooks.
#include "recovery/engine.h"

#include <memory>
#include <vector>

#include "fatfs/diskfs.h"
#include "recovery/analyser.h"
#include "recovery/lostdata.h"
#include "storage/devicelist.h"
#include "storage/drivelist.h"
#include "storage/lostdrives.h"

namespace pelmore {

void InstallEngine() {
  InstallFATVolumes();
  InstallRecoveryHooks();
  SetLostDriveAnalyserFactory([](TDriveList& drives) -> std::unique_ptr<TLostDriveAnalyser> {
    return std::make_unique<TFATAnalyser>(&drives);
  });
}

namespace {
std::vector<TQueuedLostDriveSearch>& Queue() {
  static std::vector<TQueuedLostDriveSearch> queue;
  return queue;
}
uint32_t runs = 0;
}  // namespace

uint32_t QueuedLostDriveSearchRuns() { return runs; }

void QueueLostDriveSearch(const TQueuedLostDriveSearch& search) { Queue().push_back(search); }

void ClearQueuedLostDriveSearches() { Queue().clear(); }

int RunQueuedLostDriveSearches(TDeviceList& devices, TDriveList& drives) {
  int ran = 0;
  for (const TQueuedLostDriveSearch& q : Queue()) {
    if (q.DeviceIndex >= static_cast<uint32_t>(devices.Count())) continue;
    TDevice* device = devices.Items(static_cast<int>(q.DeviceIndex));
    if (device == nullptr) continue;
    const uint32_t end = q.End ? *q.End : DefaultLostDriveRange(device->TotalSectors).End;
    device->FindLostDrives(q.Start, end, drives);
    ++ran;
    ++runs;
  }
  return ran;
}

}  // namespace pelmore
