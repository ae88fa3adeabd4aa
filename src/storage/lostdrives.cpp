// TDevice::FindLostDrives: the sector-by-sector search for FAT volumes that no
// partition table lists any more.
#include "storage/lostdrives.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/helpers.h"
#include "foundation/host.h"
#include "foundation/secdlg.h"
#include "foundation/statusmodel.h"
#include "storage/device.h"
#include "storage/drivelist.h"
#include "storage/volume.h"

namespace pelmore {

TLostDriveAnalyser::~TLostDriveAnalyser() = default;

namespace {

// Without the recovery engine: boot sectors only, nothing rebuilt.
class TBootSectorOnly final : public TLostDriveAnalyser {
 public:
  void BeginScan(TDevice&) override {}
  bool IsBootSector(const uint8_t* sector, uint32_t bytes) override {
    return LooksLikeBootSector(sector, bytes);
  }
  bool AnalyseSector(TDevice&, uint32_t, uint16_t, const uint8_t*) override { return false; }
  void EndScan() override {}
};

TLostDriveAnalyserFactory& Factory() {
  static TLostDriveAnalyserFactory factory;
  return factory;
}

// The cache serves the scan and is off afterwards, and the dialog is hidden, however
// the search ends.
class TScanGuard {
 public:
  explicit TScanGuard(TDevice& device) : FDevice(device) { FDevice.SetCacheActive(true); }
  ~TScanGuard() {
    FDevice.SetCacheActive(false);
    StatusDialog().Hide();
  }
  TScanGuard(const TScanGuard&) = delete;
  TScanGuard& operator=(const TScanGuard&) = delete;

 private:
  TDevice& FDevice;
};

// A listed volume of this device starts here (rebuilt ones do not count: their
// start is a guess, one sector before a FAT).
bool IsListedStart(const TDriveList& drives, const TDevice* device, uint32_t sector) {
  for (int i = 0; i < drives.Count(); ++i) {
    const TVolumeBase* v = drives.Items(i);
    if (v != nullptr && v->Device == device && (v->Flags & kVolumeWithoutBoot) == 0 &&
        static_cast<uint32_t>(v->VolumeStart) == sector)
      return true;
  }
  return false;
}

const char* const kCaption = "Find logical drives - Please wait...";

}  // namespace

void SetLostDriveAnalyserFactory(TLostDriveAnalyserFactory factory) {
  Factory() = std::move(factory);
}

std::unique_ptr<TLostDriveAnalyser> CreateLostDriveAnalyser(TDriveList& drives) {
  if (Factory()) {
    if (auto analyser = Factory()(drives)) return analyser;
  }
  return std::make_unique<TBootSectorOnly>();
}

TSectorRange DefaultLostDriveRange(uint32_t totalSectors) {
  TSectorRange range;
  range.End = totalSectors >= 100000 ? 100000 : (totalSectors > 0 ? totalSectors - 1 : 0);
  return range;
}

bool AskRangeAndFindLostDrives(TDevice& device, TDriveList& drives) {
  TSectorDialog& dialog = SectorDialog();
  const TSectorRange range = DefaultLostDriveRange(device.TotalSectors);
  dialog.SectorCount = device.TotalSectors;
  dialog.StartSector = range.Start;
  dialog.EndSector = range.End;
  dialog.SectorBytes = device.BytesPerSector;
  if (!dialog.Execute()) return false;
  device.FindLostDrives(dialog.StartSector, dialog.EndSector, drives);
  return true;
}

bool TDevice::FindLostDrives(uint32_t start, uint32_t end, TDriveList& drives) {
  // A range past the device would only end in a read error at its last sector.
  if (TotalSectors > 0 && end > TotalSectors - 1) end = TotalSectors - 1;
  if (start > end || BytesPerSector == 0) return true;

  std::vector<uint8_t> buffer(BytesPerSector);
  std::unique_ptr<TLostDriveAnalyser> analyser = CreateLostDriveAnalyser(drives);
  TScanGuard guard(*this);

  TStatusDialog& dialog = StatusDialog();
  dialog.Setup(kCaption, "", "", "", "", true, true);
  dialog.Total = end - start + 1;
  dialog.StepSize = 1;
  dialog.RefreshInterval = 500;
  dialog.Show();

  uint32_t found = 0;
  uint32_t current = start;
  bool cancelled = false;
  // The clock is read once per batch of sectors, not for every sector: on some
  // machines a clock read costs as much as the tests of a sector.
  constexpr uint32_t kBatch = 64;
  uint32_t unstepped = 0;
  auto stepDone = [&] {
    dialog.StepBy(unstepped);
    unstepped = 0;
  };
  analyser->BeginScan(*this);
  for (;;) {
    if (unstepped == 0 && dialog.RefreshDue()) {
      dialog.SetTexts(kCaption, "Physical sector " + std::to_string(current) + " of " +
                                    std::to_string(end),
                      "", "Lost drives found: " + std::to_string(found), "");
      Host().ProcessMessages();
    }
    bool ok = false;
    const uint8_t* data = ReadSectorsView(current, 1, buffer.data(), ok, true);
    if (ok) {
      if (analyser->IsBootSector(data, BytesPerSector) && !IsListedStart(drives, this, current)) {
        // Opening the volume reads the device and may refill the cache under `data`.
        if (data != buffer.data()) std::memcpy(buffer.data(), data, BytesPerSector);
        data = buffer.data();
        drives.AddLostDrive(this, current);
        ++found;
      }
      if (analyser->AnalyseSector(*this, current, BytesPerSector, data)) ++found;
    }
    if (dialog.Cancelled) {
      stepDone();
      cancelled = true;
      break;
    }
    ++unstepped;
    // Stop at the end without letting the sector number wrap at 2^32 - 1.
    if (!ok || current == end) {
      stepDone();
      break;
    }
    if (unstepped == kBatch) stepDone();
    ++current;
  }
  analyser->EndScan();
  return !cancelled;
}

}  // namespace pelmore
