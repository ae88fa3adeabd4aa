#include "recovery/lostdata.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fatfs/diskfs.h"
#include "foundation/clusdlg.h"
#include "foundation/host.h"
#include "foundation/options.h"
#include "foundation/statusmodel.h"
#include "recovery/analyser.h"
#include "recovery/filedet.h"
#include "recovery/findname.h"
#include "recovery/save.h"
#include "storage/device.h"

namespace pelmore {

namespace {

// One bit per cluster number 0..end; only clusters inside the range are claimed.
class TClaimedMap {
 public:
  TClaimedMap(uint32_t start, uint32_t end)
      : FStart(start), FEnd(end), FBits(static_cast<size_t>(end) / 8 + 1, 0) {}
  bool InRange(uint32_t c) const { return c >= FStart && c <= FEnd; }
  bool Claimed(uint32_t c) const { return InRange(c) && (FBits[c / 8] >> (c % 8)) & 1; }
  void Claim(uint32_t c) {
    if (InRange(c)) FBits[c / 8] = static_cast<uint8_t>(FBits[c / 8] | (1u << (c % 8)));
  }

 private:
  uint32_t FStart, FEnd;
  std::vector<uint8_t> FBits;
};

class TLostDataSearch {
 public:
  TLostDataSearch(TFATdrive& drive, TStatusDialog& progress, uint32_t start, uint32_t end)
      : FDrive(drive),
        FDialog(progress),
        FAnalyser(AnalyserOf(drive)),
        FStart(start),
        FEnd(end),
        FClaimed(start, end),
        FLost(*drive.LostDir) {}

  void Run();

 private:
  void SetCache(bool active) {
    if (FDrive.Device != nullptr) FDrive.Device->SetCacheActive(active);
  }
  void MarkTree(uint32_t cluster, uint32_t sector, bool remove);
  void RemoveLost(uint32_t cluster, uint32_t sector, const std::vector<uint64_t>& path);
  void ClaimFileChain(uint32_t first);
  void ScanRootArea();
  void ScanClusters();
  void AddLostFolder(const std::string& name, uint32_t cluster, uint32_t sector);
  void AddLostFile(uint32_t cluster, const std::string& type);
  bool IsBadCluster(uint32_t cluster);
  void CountLost(uint32_t& folders, uint32_t& files) const;
  static uint64_t FolderKey(uint32_t cluster, uint32_t sector) {
    return cluster != 0 ? cluster : (uint64_t{1} << 32) | sector;
  }

  TFATdrive& FDrive;
  TStatusDialog& FDialog;
  TFATAnalyser& FAnalyser;
  uint32_t FStart, FEnd;
  TClaimedMap FClaimed;
  TCustomDirectory& FLost;
  // Folder keys and file clusters of what "Lost" holds, so that the walks can
  // tell cheaply whether an entry reaches one of them.
  std::unordered_map<uint64_t, uint32_t> FLostFolderKeys;
  std::unordered_map<uint32_t, uint32_t> FLostFileClusters;
  // Fixed-area sectors that a walk has read: a live root sector is no lost one.
  std::unordered_set<uint32_t> FWalkedSectors;
};

void TLostDataSearch::AddLostFolder(const std::string& name, uint32_t cluster, uint32_t sector) {
  auto dir = std::make_unique<TFATDirectory>();
  dir->Name = name;
  dir->Drive = &FDrive;
  dir->FirstCluster = cluster;
  dir->FirstSector = cluster != 0 ? 0 : static_cast<int32_t>(sector);
  dir->Expanded = 0;
  dir->Deleted = kEntryLost;
  dir->Condition = 0;
  dir->Parent = &FLost;
  ++FLostFolderKeys[FolderKey(cluster, sector)];
  FLost.Items->push_back(std::move(dir));
}

void TLostDataSearch::AddLostFile(uint32_t cluster, const std::string& type) {
  auto file = std::make_unique<TFATFile>();
  file->Name = "cluster " + std::to_string(cluster) + "." + type;
  file->Drive = &FDrive;
  file->FirstCluster = cluster;
  file->Size = static_cast<uint32_t>(AppOptions().LostDefaultSize);
  file->Attributes = kAttrArchive;
  file->Deleted = kEntryLost;
  file->Condition = 0;
  file->Time = 0;
  file->Date = 0;
  file->Parent = &FLost;
  ++FLostFileClusters[cluster];
  FLost.Items->push_back(std::move(file));
}

void TLostDataSearch::CountLost(uint32_t& folders, uint32_t& files) const {
  folders = files = 0;
  for (const auto& item : *FLost.Items) {
    if (dynamic_cast<const TCustomDirectory*>(item.get()) != nullptr) {
      ++folders;
    } else if (dynamic_cast<const TCustomFile*>(item.get()) != nullptr) {
      ++files;
    }
  }
}

// Takes out of "Lost" what the folder walk now reaches. The folders of the walk
// in progress (path) stay: a folder tree that loops back to its own top must
// not free the folder being walked.
void TLostDataSearch::RemoveLost(uint32_t cluster, uint32_t sector,
                                 const std::vector<uint64_t>& path) {
  const uint64_t key = FolderKey(cluster, sector);
  const bool folderHit = FLostFolderKeys.count(key) != 0 &&
                         std::find(path.begin(), path.end(), key) == path.end();
  const bool fileHit = cluster != 0 && FLostFileClusters.count(cluster) != 0;
  if (!folderHit && !fileHit) return;
  auto& items = *FLost.Items;
  auto keep = items.begin();
  for (auto it = items.begin(); it != items.end(); ++it) {
    bool remove = false;
    if (auto* dir = dynamic_cast<TFATDirectory*>(it->get())) {
      remove = folderHit && (dir->FirstCluster != 0 ? dir->FirstCluster == cluster
                                                    : static_cast<uint32_t>(dir->FirstSector) == sector);
    } else if (auto* file = dynamic_cast<TFATFile*>(it->get())) {
      remove = fileHit && file->FirstCluster == cluster;
    }
    if (!remove) {
      if (keep != it) *keep = std::move(*it);
      ++keep;
    }
  }
  items.erase(keep, items.end());
  items.shrink_to_fit();
  if (folderHit) FLostFolderKeys.erase(key);
  if (fileHit) FLostFileClusters.erase(cluster);
}

void TLostDataSearch::ClaimFileChain(uint32_t first) {
  uint32_t c = first;
  if (FDrive.FATCopy == 0) {
    if (FClaimed.InRange(c) && !FClaimed.Claimed(c)) {
      FClaimed.Claim(c);
      FDialog.Step();
    }
    return;
  }
  // A damaged FAT may loop: at most ClusterCount links.
  for (uint64_t links = 0; links <= FDrive.ClusterCount; ++links) {
    if (FClaimed.InRange(c) && !FClaimed.Claimed(c)) {
      FClaimed.Claim(c);
      FDialog.Step();
    }
    if (!FDrive.IsValidCluster(c)) return;  // GetFAT would refuse it and give 0
    c = FDrive.GetFAT(c, FDrive.FATCopy - 1u);
    const uint8_t kind = ClassifyFATEntry(FDrive.FATType, c);
    if (kind == kFATFree || kind == kFATEnd) return;
  }
}

// Walks one folder and, depth-first, the folders below it, claiming their
// clusters and those of their files. An explicit stack keeps a deep (hostile)
// folder tree off the call stack.
void TLostDataSearch::MarkTree(uint32_t cluster, uint32_t sector, bool remove) {
  struct TFrame {
    TWalkPos Pos;
    uint32_t Prev;  // cluster, or in the fixed area the last sector read
  };
  std::vector<TFrame> stack;
  std::vector<uint64_t> path;

  auto enter = [&](uint32_t c, uint32_t s, bool removeIt) {
    if (FDialog.Cancelled) return;
    if (FDialog.RefreshDue()) {
      FDialog.SetTexts("",
                       c != 0 ? "Scanning cluster " + std::to_string(c) + " (sub-directory)"
                              : "Scanning sector " + std::to_string(s) + " (sub-directory)",
                       "", "", "");
      Host().ProcessMessages();
    }
    FClaimed.Claim(c);
    if (removeIt) RemoveLost(c, s, path);
    stack.push_back({FDrive.StartOfFolder(c, static_cast<int32_t>(s)), c != 0 ? c : s});
    if (c == 0) FWalkedSectors.insert(s);
    path.push_back(FolderKey(c, s));
  };

  enter(cluster, sector, remove);
  while (!stack.empty()) {
    TFrame& frame = stack.back();
    std::string name;
    TDirRecord record{};
    const bool ok = FDrive.GetNextEntry(frame.Pos, name, record, true);
    if (frame.Pos.Cluster == 0) {
      // Fixed-area walks read consecutive sectors.
      const auto now = static_cast<uint32_t>(frame.Pos.FixedSector);
      for (uint32_t s = frame.Prev + 1; now > frame.Prev && s <= now; ++s) FWalkedSectors.insert(s);
      if (now > frame.Prev) frame.Prev = now;
    } else {
      const uint32_t now = frame.Pos.Cluster;
      if (now < FStart || now > FEnd) {
        stack.pop_back();
        path.pop_back();
        if (!stack.empty()) FDialog.Step();
        continue;
      }
      if (now != frame.Prev) {
        FClaimed.Claim(now);
        FDialog.Step();
        frame.Prev = now;
      }
    }
    if (!ok) {
      stack.pop_back();
      path.pop_back();
      if (!stack.empty()) FDialog.Step();  // the sub-folder's walk is done
      continue;
    }
    const uint8_t attributes = record[0x0B];
    const uint32_t c = RecordCluster(record);
    if (attributes & kAttrDirectory) {
      if (name == "." || name == ".." || !FClaimed.InRange(c)) continue;
      if (!FAnalyser.StartsSubdirectory(FDrive, c, 0)) continue;
      if (!FClaimed.Claimed(c)) {
        enter(c, 0, true);
      } else {
        // Found earlier on its own; now it shows inside the folder that reaches it.
        RemoveLost(c, 0, path);
      }
    } else if (!(attributes & kAttrVolume)) {
      RemoveLost(c, 0, path);
      ClaimFileChain(c);
    }
  }
}

bool TLostDataSearch::IsBadCluster(uint32_t cluster) {
  const uint32_t copy = FDrive.FATCopy != 0 ? FDrive.FATCopy - 1u : 0u;
  return ClassifyFATEntry(FDrive.FATType, FDrive.GetFAT(cluster, copy)) == kFATBad;
}

void TLostDataSearch::ScanRootArea() {
  const uint32_t first = static_cast<uint32_t>(FDrive.ReservedSectors) + FDrive.FATAreaSectors;
  for (uint64_t d = first; d <= FDrive.FirstDataSector; ++d) {
    const auto sector = static_cast<uint32_t>(d);
    if (FWalkedSectors.count(sector) == 0 && !FAnalyser.StartsSubdirectory(FDrive, 0, sector) &&
        FAnalyser.IsDirectorySector(FDrive, 0, sector)) {
      AddLostFolder("sector " + std::to_string(sector) + " (root)", 0, sector);
      SetCache(false);
      MarkTree(0, sector, false);
      SetCache(true);
    }
    if (FDialog.RefreshDue()) {
      FDialog.SetTexts("", "Scanning sector " + std::to_string(sector),
                       "Lost directories found: " + std::to_string(FLost.Items->size()), "", "");
      Host().ProcessMessages();
      if (FDialog.Cancelled) return;
    }
  }
}

void TLostDataSearch::ScanClusters() {
  std::string lastType;
  uint32_t lastCluster = 0;
  const bool findFiles = AppOptions().FindLostFiles;
  // Steps are counted in batches and the refresh is asked for once per batch: a
  // clock read costs about as much as the tests of an empty cluster.
  constexpr uint32_t kBatch = 16;
  uint32_t unstepped = 0;
  uint32_t sinceCheck = kBatch;  // the first cluster asks at once
  for (uint64_t n = FStart; n <= FEnd; ++n) {
    const auto i = static_cast<uint32_t>(n);
    if (!FClaimed.Claimed(i)) {
      FClaimed.Claim(i);
      if (!(FDrive.SkipBadClusters && IsBadCluster(i))) {
        const bool sub = FAnalyser.StartsSubdirectory(FDrive, i, 0) && !FAnalyser.IsEmptyDirectory(FDrive, i, 0);
        const bool root = !sub && FAnalyser.IsDirectorySector(FDrive, i, 0) && FAnalyser.IsRootCluster(FDrive, i, 0);
        if (sub || root) {
          AddLostFolder("cluster " + std::to_string(i) + (root ? " (root)" : ""), i, 0);
          SetCache(false);
          MarkTree(i, 0, false);
          SetCache(true);
        } else if (findFiles) {
          std::string type;
          uint8_t kind = 0;
          if (FAnalyser.DetectLostFile(FDrive, i, type, kind)) {
            // An MP3 frame run that goes on from the cluster before is the same file.
            const bool continues = lastCluster != 0 && i - 1 == lastCluster && type == lastType &&
                                   kind == kMatchContent;
            if (!continues) AddLostFile(i, type);
            lastType = type;
            lastCluster = i;
          }
        }
      }
      ++unstepped;
    }
    if (++sinceCheck < kBatch && n != FEnd) continue;
    sinceCheck = 0;
    FDialog.StepBy(unstepped);
    unstepped = 0;
    if (FDialog.RefreshDue()) {
      uint32_t folders = 0, files = 0;
      CountLost(folders, files);
      FDialog.SetTexts("", "Scanning cluster " + std::to_string(i),
                       "Lost directories found: " + std::to_string(folders),
                       "Lost files found: " + std::to_string(files), "");
      Host().ProcessMessages();
      if (FDialog.Cancelled) return;
    }
  }
}

void TLostDataSearch::Run() {
  SetCache(false);
  MarkTree(FDrive.RootCluster, static_cast<uint32_t>(FDrive.RootDirSector), false);
  SetCache(true);
  if (FDrive.FATType != kFAT32 && !FDialog.Cancelled) ScanRootArea();
  if (!FDialog.Cancelled) ScanClusters();
}

// Whatever way the search ends: cache off, main window on, dialog hidden.
struct TSearchGuard {
  TFATdrive& Drive;
  TStatusDialog& Dialog;
  ~TSearchGuard() {
    if (Drive.Device != nullptr) Drive.Device->SetCacheActive(false);
    Host().EnableMainWindow(true);
    Dialog.Hide();
  }
};

}  // namespace

void FindLostData(TFATdrive& drive, TStatusDialog* progress) {
  if (drive.LostDir == nullptr || drive.ClusterCount == 0) return;
  TStatusDialog& dialog = progress != nullptr ? *progress : StatusDialog();

  TClusterDialog& range = ClusterDialog();
  range.ClusterCount = drive.ClusterCount;
  range.StartCluster = 2;
  range.EndCluster = drive.ClusterCount + 1;
  range.ClusterBytes = drive.BytesPerCluster;
  if (!range.Execute()) return;

  drive.LostDir->ClearItems();
  if (drive.LostDir->Items == nullptr) drive.LostDir->Items = new TItemList();
  drive.LostDir->Expanded = 0;
  // Cluster numbers come from the user: keep them to the volume's clusters.
  const uint32_t start = std::max<uint32_t>(range.StartCluster, 2);
  uint32_t end = std::min<uint32_t>(range.EndCluster, drive.ClusterCount + 1);
  // A boot sector may claim more clusters than the device holds; those cannot be
  // read, and a hostile count must not size the claimed map.
  if (drive.Device != nullptr && drive.Device->TotalSectors != 0 && drive.SectorsPerCluster != 0) {
    const uint64_t deviceEnd = drive.Device->TotalSectors;
    const uint64_t dataStart = static_cast<uint64_t>(static_cast<uint32_t>(drive.VolumeStart)) + drive.FirstDataSector;
    const uint64_t fit = deviceEnd > dataStart ? (deviceEnd - dataStart) / drive.SectorsPerCluster : 0;
    if (fit + 1 < end) end = static_cast<uint32_t>(fit + 1);
  }

  Host().EnableMainWindow(false);
  TSearchGuard guard{drive, dialog};
  dialog.Total = end >= start ? end - start + 1 : 0;
  dialog.StepSize = 1;
  dialog.RefreshInterval = 500;
  dialog.Setup("Find lost data - Please wait...", "", "", "", "", true, true);
  dialog.Show();
  if (end < start) return;

  TLostDataSearch search(drive, dialog, start, end);
  search.Run();
}

void InstallRecoveryHooks() {
  TFATRecoveryHooks hooks;
  hooks.FindLostData = [](TFATdrive& drive, TStatusDialog* progress) { FindLostData(drive, progress); };
  hooks.FindByName = [](TFATdrive& drive) { return FindByName(drive); };
  hooks.SaveItems = [](TFATdrive& drive, TListView& list) { SaveItems(drive, list); };
  hooks.SaveContent = [](TFATFile& file, const std::string& folder, uint8_t fatChoice,
                         TStatusDialog* dialog) { return SaveContent(file, folder, fatChoice, dialog); };
  SetFATRecoveryHooks(std::move(hooks));
}

}  // namespace pelmore
