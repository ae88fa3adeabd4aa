// TDevice::FindLostDrives: the sector-by-sector search for FAT volumes that no
// partition table lists any more.
#include "storage/lostdrives.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "foundation/helpers.h"
#include "foundation/host.h"
#include "foundation/report.h"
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

// What the search knows of the volumes of its device: where each lies, and which
// sectors hold a copy of a boot sector that belongs to it (its own, its FAT32
// backup). Analysis runs only outside every known extent, and its state is dropped
// whenever the search crosses the edge of one, so that a volume is rebuilt only from
// sectors that no other volume owns.
class TKnownVolumes {
 public:
  TKnownVolumes(TDevice& device, const TDriveList& drives) : FDevice(device) {
    std::vector<uint8_t> sector(std::max<size_t>(512, device.BytesPerSector));
    for (int i = 0; i < drives.Count(); ++i) {
      const TVolumeBase* v = drives.Items(i);
      if (v == nullptr || v->Device != &device) continue;
      const uint32_t start = static_cast<uint32_t>(v->VolumeStart);
      if ((v->Flags & kVolumeWithoutBoot) != 0) {
        // Rebuilt: its start is a guess one sector before a FAT, but its extent is
        // the FAT's.
        AddExtent(start, v->VolumeSectors);
        continue;
      }
      // A listed volume whose boot sector does not describe a volume owns nothing
      // the search could find: its backup boot sector may give it, and what lies
      // there may be rebuilt.
      if (!device.ReadSectors(static_cast<uint32_t>(v->BootSector), 1, sector.data(), false))
        continue;
      const auto geometry = ReadBootGeometry(sector.data(), device.BytesPerSector);
      if (!geometry) {
        FBrokenStarts.push_back(start);
        continue;
      }
      AddFound(start, static_cast<uint32_t>(v->BootSector), *geometry);
    }
  }

  // Listed volumes whose boot sector does not describe a volume.
  const std::vector<uint32_t>& BrokenStarts() const { return FBrokenStarts; }

  bool IsOwnBootSector(uint32_t sector) const {
    return std::find(FOwn.begin(), FOwn.end(), sector) != FOwn.end();
  }

  void AddFound(uint32_t start, uint32_t bootSector, const TBootGeometry& geometry) {
    FOwn.push_back(start);
    FOwn.push_back(bootSector);
    AddBackups(start, geometry);
    AddExtent(start, geometry.TotalSectors);
  }

  // Whether `sector` lies in a known extent, and the next sector at which that may
  // change (the search asks again only there).
  bool Covered(uint32_t sector, uint64_t& nextChange) const {
    bool covered = false;
    nextChange = UINT64_MAX;
    for (const TExtent& e : FExtents) {
      if (e.Start <= sector && sector < e.End) covered = true;
      if (e.Start > sector) nextChange = std::min(nextChange, e.Start);
      if (e.End > sector) nextChange = std::min(nextChange, e.End);
    }
    return covered;
  }

  // Sectors from `start` to the device's end or the next known volume, whichever
  // comes first.
  uint32_t Room(uint32_t start) const {
    uint64_t end = FDevice.TotalSectors;
    for (const TExtent& e : FExtents)
      if (e.Start > start) end = std::min(end, e.Start);
    return end > start ? static_cast<uint32_t>(end - start) : 0;
  }

  void AddExtent(uint32_t start, uint32_t sectors) {
    if (sectors == 0) return;
    uint64_t end = uint64_t{start} + sectors;
    if (FDevice.TotalSectors != 0) end = std::min<uint64_t>(end, FDevice.TotalSectors);
    if (end > start) FExtents.push_back({start, end});
  }

 private:
  struct TExtent {
    uint64_t Start, End;
  };
  void AddBackups(uint32_t start, const TBootGeometry& g) {
    if (!g.Fat32) return;
    FOwn.push_back(start + 6);
    if (g.BackupSector != 0) FOwn.push_back(start + g.BackupSector);
  }

  TDevice& FDevice;
  std::vector<uint32_t> FOwn;
  std::vector<uint32_t> FBrokenStarts;
  std::vector<TExtent> FExtents;
};

// The first sector of a FAT32 FAT: entry 0 is the media byte with all higher bits set.
bool IsFat32Start(TDevice& device, uint64_t sector, uint8_t media, std::vector<uint8_t>& buffer) {
  if (sector >= device.TotalSectors) return false;
  if (!device.ReadSectors(static_cast<uint32_t>(sector), 1, buffer.data(), false)) return false;
  return (LoadLE32(buffer, 0) & 0x0FFFFFFF) == (0x0FFFFF00u | media);
}

// Where the volume of a boot sector found at `sector` starts. A FAT32 boot sector is
// either the volume's own or its backup (identical bytes); the backup's volume starts
// `BackupSector` sectors earlier, and its first FAT lies the reserved sectors after
// that start. When only the earlier start has its FAT where the fields put it, the
// sector is a backup whose primary is gone.
uint32_t VolumeStartOf(TDevice& device, uint32_t sector, const TBootGeometry& g,
                       std::vector<uint8_t>& buffer) {
  if (!g.Fat32 || g.BackupSector == 0 || g.BackupSector >= g.ReservedSectors ||
      g.BackupSector > sector)
    return sector;
  const uint32_t earlier = sector - g.BackupSector;
  if (IsFat32Start(device, uint64_t{earlier} + g.ReservedSectors, g.Media, buffer) &&
      !IsFat32Start(device, uint64_t{sector} + g.ReservedSectors, g.Media, buffer))
    return earlier;
  return sector;
}

const char* const kCaption = "Find logical drives - Please wait...";

}  // namespace

void SetLostDriveAnalyserFactory(TLostDriveAnalyserFactory factory) {
  Factory() = std::move(factory);
}

std::optional<TBootGeometry> ReadBootGeometry(const uint8_t* sector, uint32_t bytes) {
  if (!LooksLikeBootSector(sector, bytes)) return std::nullopt;
  const std::span<const uint8_t> b(sector, bytes);
  TBootGeometry g;
  g.BytesPerSector = LoadLE16(b, 0x0B);
  const uint8_t perCluster = b[0x0D];
  g.ReservedSectors = LoadLE16(b, 0x0E);
  const uint8_t fats = b[0x10];
  const uint16_t rootEntries = LoadLE16(b, 0x11);
  const uint16_t total16 = LoadLE16(b, 0x13);
  g.Media = b[0x15];
  const uint16_t fat16 = LoadLE16(b, 0x16);
  g.TotalSectors = total16 != 0 ? total16 : LoadLE32(b, 0x20);
  g.Fat32 = fat16 == 0;
  const uint32_t fatSectors = g.Fat32 ? LoadLE32(b, 0x24) : fat16;
  if (perCluster == 0 || (perCluster & (perCluster - 1)) != 0) return std::nullopt;
  if (g.ReservedSectors == 0 || fats == 0 || fatSectors == 0 || g.TotalSectors == 0)
    return std::nullopt;
  if (g.Media != 0xF0 && g.Media < 0xF8) return std::nullopt;
  if (g.Fat32 && rootEntries != 0) return std::nullopt;
  const uint64_t rootSectors =
      (uint64_t{rootEntries} * 32 + g.BytesPerSector - 1) / g.BytesPerSector;
  const uint64_t metadata = uint64_t{g.ReservedSectors} + uint64_t{fats} * fatSectors + rootSectors;
  if (metadata >= g.TotalSectors) return std::nullopt;
  if (g.Fat32) {
    const uint16_t backup = LoadLE16(b, 0x32);
    g.BackupSector = backup < g.ReservedSectors ? backup : 0;
  }
  return g;
}

std::unique_ptr<TLostDriveAnalyser> CreateLostDriveAnalyser(TDriveList& drives) {
  if (Factory()) {
    if (auto analyser = Factory()(drives)) return analyser;
  }
  return std::make_unique<TBootSectorOnly>();
}

TSectorRange DefaultLostDriveRange(uint32_t totalSectors) {
  TSectorRange range;
  range.End = totalSectors > 0 ? totalSectors - 1 : 0;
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

bool TDevice::FindLostDrives(uint32_t start, uint32_t end, TDriveList& drives,
                             TOperationReport* report) {
  TOperationReport unused;
  TOperationReport& outcome = report != nullptr ? *report : unused;
  // The search reports the sector where a read ended it; the device's own records
  // of that failure (read-ahead chunks, each retry) would only repeat it.
  TOperationReport deviceRecords;
  TReportScope scope(deviceRecords);
  scope.SetItem(Name);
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
  TKnownVolumes known(*this, drives);
  std::vector<uint8_t> probe(BytesPerSector);
  // Sectors of the read-ahead cache's steady window are taken in place: a view read
  // there leaves the cache as it is, so only the lookup is saved.
  const uint8_t* runData = nullptr;
  uint32_t runLast = 0;
  uint64_t runChanges = 0;
  uint64_t nextChange = 0;
  bool covered = known.Covered(current, nextChange);
  analyser->BeginScan(*this);
  for (uint32_t hint : known.BrokenStarts()) analyser->HintVolumeStart(hint);
  for (;;) {
    if (unstepped == 0 && dialog.RefreshDue()) {
      dialog.SetTexts(kCaption, "Physical sector " + std::to_string(current) + " of " +
                                    std::to_string(end),
                      "", "Lost drives found: " + std::to_string(found), "");
      Host().ProcessMessages();
    }
    if (current >= nextChange) {
      const bool was = covered;
      covered = known.Covered(current, nextChange);
      if (covered != was) analyser->BeginRegion();
    }
    bool ok = true;
    const uint8_t* data = nullptr;
    if (runData != nullptr && current <= runLast && detail::CacheChanges == runChanges && CacheEnabled &&
        CacheActive && ReadAhead != 0) {
      runData += BytesPerSector;  // the next sector of the steady window, as a view read gives it
      data = runData;
    } else {
      data = ReadSectorsView(current, 1, buffer.data(), ok, true);
      runData = ok && SteadyRun(current, runLast) == data ? data : nullptr;
      runChanges = detail::CacheChanges;
    }
    if (ok) {
      if (analyser->IsBootSector(data, BytesPerSector) && !known.IsOwnBootSector(current)) {
        // Placing and opening the volume read the device and may refill the cache
        // under `data`.
        if (data != buffer.data()) std::memcpy(buffer.data(), data, BytesPerSector);
        data = buffer.data();
        if (const auto geometry = ReadBootGeometry(data, BytesPerSector)) {
          const uint32_t volumeStart = VolumeStartOf(*this, current, *geometry, probe);
          if (!known.IsOwnBootSector(volumeStart)) {
            TVolumeBase* v = drives.AddLostDrive(this, current, volumeStart);
            const uint64_t room = uint64_t{TotalSectors} - volumeStart;
            v->VolumeSectors = static_cast<uint32_t>(std::min<uint64_t>(geometry->TotalSectors, room));
            known.AddFound(volumeStart, current, *geometry);
            ++found;
            // The region before this volume ends here.
            covered = known.Covered(current, nextChange);
            analyser->BeginRegion();
          }
        }
      }
      if (!covered && analyser->AnalyseSector(*this, current, BytesPerSector, data)) {
        ++found;
        TVolumeBase* rebuilt = drives.Items(drives.Count() - 1);
        if (rebuilt != nullptr && rebuilt->Device == this) {
          // The extent its FAT implies ends at the device's end or the next volume.
          rebuilt->VolumeSectors = std::min(
              rebuilt->VolumeSectors, known.Room(static_cast<uint32_t>(rebuilt->VolumeStart)));
          known.AddExtent(static_cast<uint32_t>(rebuilt->VolumeStart), rebuilt->VolumeSectors);
          covered = known.Covered(current, nextChange);
        }
      }
    }
    if (dialog.Cancelled) {
      stepDone();
      cancelled = true;
      break;
    }
    ++unstepped;
    // Stop at the end without letting the sector number wrap at 2^32 - 1.
    if (!ok || current == end) {
      if (!ok) {
        const bool recorded = !outcome.Failures.empty() && outcome.Failures.back().Sector == current;
        if (!recorded)
          outcome.Add(TFailureKind::Read, Name, "sector unreadable, search ended there", current);
      }
      stepDone();
      break;
    }
    if (unstepped == kBatch) stepDone();
    ++current;
  }
  analyser->EndScan();
  outcome.Entries += found;
  outcome.Cancelled = outcome.Cancelled || cancelled;
  return !cancelled;
}

}  // namespace pelmore
