#include "recovery/lostdata.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fatfs/diskfs.h"
#include "foundation/clusdlg.h"
#include "foundation/host.h"
#include "foundation/options.h"
#include "foundation/report.h"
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

// What a 32-byte record of a folder fragment may be.
enum class TRecordKind { Bad, End, Short, Long };

bool ValidTime(uint16_t t) { return t == 0 || ((t & 0x1F) <= 29 && ((t >> 5) & 0x3F) <= 59 && (t >> 11) <= 23); }
bool ValidDate(uint16_t d) {
  const unsigned day = d & 0x1F, month = (d >> 5) & 0x0F;
  return d == 0 || (day >= 1 && day <= 31 && month >= 1 && month <= 12);
}
uint16_t Word(const uint8_t* r, size_t at) { return static_cast<uint16_t>(r[at] | r[at + 1] << 8); }

// Strict tests of one record of a folder cluster that has no "." and "..":
// name bytes as a FAT driver writes them (upper case, no forbidden signs),
// known attribute and case bits, a first cluster inside the volume, a size the
// volume can hold, dates and times that exist; long-name parts with a
// sequence number, a zero type and cluster, and the padding behind their end.
TRecordKind ClassifyFragmentRecord(const uint8_t* r, const TFATdrive& drive) {
  if (r[0] == 0) return TRecordKind::End;
  const uint8_t attributes = r[0x0B];
  if (attributes == kAttrLongName) {
    const uint8_t sequence = r[0];
    if (sequence != 0xE5 && ((sequence & 0xA0) != 0 || (sequence & 0x1F) == 0 || (sequence & 0x1F) > 20))
      return TRecordKind::Bad;
    if (r[0x0C] != 0 || r[0x1A] != 0 || r[0x1B] != 0) return TRecordKind::Bad;
    static constexpr size_t kChars[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    bool ended = false;
    for (size_t at : kChars) {
      const uint16_t c = Word(r, at);
      if (ended) {
        if (c != 0xFFFF) return TRecordKind::Bad;
      } else if (c == 0) {
        ended = true;
      } else if (c < 0x20 || c == 0xFFFF) {
        return TRecordKind::Bad;
      }
    }
    return TRecordKind::Long;
  }
  if ((attributes & 0xC0) != 0 || (attributes & kAttrVolume) != 0) return TRecordKind::Bad;
  if ((r[0x0C] & ~0x18) != 0 || r[0x0D] > 199) return TRecordKind::Bad;
  for (size_t i = 0; i < 11; ++i) {
    const uint8_t b = r[i];
    if (i == 0 && (b == 0xE5 || b == 0x05)) continue;
    if (i == 0 && b == ' ') return TRecordKind::Bad;
    if (b < 0x20 || (b >= 'a' && b <= 'z') || std::strchr("\"*+,./:;<=>?[\\]|", b) != nullptr || b == 0x7F)
      return TRecordKind::Bad;
  }
  const uint32_t cluster = static_cast<uint32_t>(Word(r, 0x14)) << 16 | Word(r, 0x1A);
  const uint32_t size = static_cast<uint32_t>(Word(r, 0x1C)) | static_cast<uint32_t>(Word(r, 0x1E)) << 16;
  if (drive.FATType != kFAT32 && Word(r, 0x14) != 0) return TRecordKind::Bad;
  if (attributes & kAttrDirectory) {
    if (!drive.IsValidCluster(cluster) || size != 0) return TRecordKind::Bad;
  } else if (cluster == 0 ? size != 0 : !drive.IsValidCluster(cluster)) {
    return TRecordKind::Bad;
  }
  if (size / 512 > drive.DataSectors) return TRecordKind::Bad;
  if (!ValidTime(Word(r, 0x0E)) || !ValidTime(Word(r, 0x16)) || !ValidDate(Word(r, 0x10)) ||
      !ValidDate(Word(r, 0x12)) || !ValidDate(Word(r, 0x18)))
    return TRecordKind::Bad;
  return TRecordKind::Short;
}

// A continuation cluster of a folder: records that all pass the strict tests
// up to the end of the folder (behind which the cluster holds only zeros), at
// least two of them and one short entry; long-name parts lead to a short entry.
bool LooksLikeFolderFragment(const uint8_t* data, uint32_t length, const TFATdrive& drive) {
  const uint32_t records = length / 32;
  uint32_t shortEntries = 0, longEntries = 0;
  bool inLongName = false;
  for (uint32_t k = 0; k < records; ++k) {
    const uint8_t* r = data + 32 * k;
    const TRecordKind kind = ClassifyFragmentRecord(r, drive);
    if (kind == TRecordKind::Bad) return false;
    if (kind == TRecordKind::End) {
      if (k == 0 || inLongName) return false;
      for (uint32_t i = 32 * k; i < length; ++i)
        if (data[i] != 0) return false;
      break;
    }
    if (kind == TRecordKind::Long) {
      ++longEntries;
      inLongName = true;
    } else {
      ++shortEntries;
      inLongName = false;
    }
  }
  return shortEntries >= 1 && shortEntries + longEntries >= 2;
}

// Quick tests on a cluster's bytes in hand, each implied by a test that reads the
// volume (StartsSubdirectory, IsDirectorySector): where one fails, so does the
// other, which reads the same bytes. Almost every free cluster ends here.
bool MayStartFolder(const uint8_t* data, uint32_t bytesPerSector) {
  // "." and ".." are the first two records, one after the other, with the folder
  // bit and a dot in the name.
  if (bytesPerSector < 64 || bytesPerSector % 32 != 0) return true;
  auto hasDot = [](const uint8_t* r) {
    uint64_t base;
    std::memcpy(&base, r, 8);
    const uint64_t x = base ^ 0x2E2E2E2E2E2E2E2Eull;
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
  };
  return (data[0x0B] & data[0x2B] & kAttrDirectory) != 0 && hasDot(data) && hasDot(data + 32);
}

bool MayBeDirectorySector(const uint8_t* data, const TFATdrive& drive) {
  if (drive.BytesPerSector < 512 || drive.BytesPerSector > kMaxSectorSize) return true;
  return TFATAnalyser::LooksLikeDirectory(data, 512, drive.DataSectors, drive.ClusterCount);
}

// The bytes of a lost file, read a cluster at a time from the clusters that
// saving it reads (the volume's one rule for the order of a lost file's clusters).
class TLostFileSource : public filedet::TByteSource {
 public:
  TLostFileSource(TFATdrive& drive, uint32_t first, uint32_t size)
      : FDrive(drive), FRun(drive, first, size, 0, true), FScratch(static_cast<size_t>(drive.BytesPerCluster)) {}

  uint32_t Read(uint64_t offset, uint8_t* out, uint32_t count) override {
    const uint32_t bpc = FDrive.BytesPerCluster;
    uint32_t done = 0;
    while (done < count) {
      const uint64_t at = offset + done;
      const uint32_t cluster = ClusterAt(at / bpc);
      if (cluster == 0) break;
      const uint8_t* data =
          FDrive.ReadSectorsView(FDrive.ClusterToSector(cluster), FDrive.SectorsPerCluster, FScratch.data(), false);
      if (data == nullptr) break;
      const auto within = static_cast<uint32_t>(at % bpc);
      const uint32_t n = std::min(bpc - within, count - done);
      std::memcpy(out + done, data + within, n);
      done += n;
    }
    return done;
  }

  // The cluster of content cluster index; 0 where the run has ended.
  uint32_t ClusterAt(uint64_t index) { return index > UINT32_MAX ? 0 : FRun.Cluster(static_cast<uint32_t>(index)); }

 private:
  TFATdrive& FDrive;
  TClusterRun FRun;
  std::vector<uint8_t> FScratch;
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
  void ClaimFileChain(uint32_t first, bool live);
  bool FATInUse();
  void ScanRootArea();
  void ScanClusters();
  void AddLostFolder(const std::string& name, uint32_t cluster, uint32_t sector);
  void AddLostFile(uint32_t cluster, const std::string& type, uint64_t size);
  bool IsBadCluster(uint32_t cluster);
  bool HoldsRecords(uint32_t cluster);
  void ExamineForFile(uint32_t cluster, std::string& lastType, uint32_t& lastCluster);
  uint64_t MeasureLostFile(uint32_t cluster, const std::string& type);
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
  // One cluster's bytes for the tests that read a whole cluster.
  std::vector<uint8_t> FClusterBuffer;
  // Steps owed for clusters that a carved file claimed ahead of the scan.
  uint32_t FClaimedAhead = 0;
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

void TLostDataSearch::AddLostFile(uint32_t cluster, const std::string& type, uint64_t size) {
  auto file = std::make_unique<TFATFile>();
  file->Name = "cluster " + std::to_string(cluster) + "." + type;
  file->Drive = &FDrive;
  file->FirstCluster = cluster;
  // The size its structure gives, else the setting.
  file->Size = size != 0 && size <= UINT32_MAX ? static_cast<uint32_t>(size)
                                               : static_cast<uint32_t>(AppOptions().LostDefaultSize);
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

void TLostDataSearch::ClaimFileChain(uint32_t first, bool live) {
  uint32_t c = first;
  // A live file owns its whole chain even when the volume is read without a
  // FAT: while the FAT is in use, its chain is taken from the first copy, so
  // that no lost file is looked for inside it.
  const uint32_t copy = FDrive.FATCopy != 0 ? FDrive.FATCopy - 1u : 0u;
  if (FDrive.FATCopy == 0 && !(live && FATInUse())) {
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
    c = FDrive.GetFAT(c, copy);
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
      ClaimFileChain(c, record[0] != 0xE5);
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

// A quick-formatted volume's FAT holds no chains; any other FAT is in use.
bool TLostDataSearch::FATInUse() { return (FDrive.Flags & kVolumeEmptyFat) == 0; }

// The folder holds a record behind "." and "..", live or deleted.
bool TLostDataSearch::HoldsRecords(uint32_t cluster) {
  TWalkPos pos = FDrive.StartOfFolder(cluster, 0);
  TDirRecord record{};
  if (!FDrive.GetNextRecord(pos, record) || !FDrive.GetNextRecord(pos, record)) return false;
  std::string name;
  return FDrive.GetNextEntry(pos, name, record, true);
}

// The file's size from its own structure (0: not found), read across the
// clusters that saving it reads. The clusters it covers are accounted for:
// no further file is looked for inside it.
uint64_t TLostDataSearch::MeasureLostFile(uint32_t cluster, const std::string& type) {
  const uint32_t bpc = FDrive.BytesPerCluster;
  if (bpc == 0 || filedet::SizeCap(type) == 0) return 0;
  const uint64_t limit = std::min<uint64_t>((uint64_t{FDrive.ClusterCount} + 2 - cluster) * bpc, UINT32_MAX);
  TLostFileSource source(FDrive, cluster, static_cast<uint32_t>(limit));
  const uint64_t size = filedet::FindFileSize(type, source, limit);
  if (size == 0 || size > UINT32_MAX) return 0;
  // Only clusters it fills up to their end: the last one may be shorter than
  // the walk thinks (a damaged last frame), and may start the next file.
  const uint64_t clusters = size / bpc;
  for (uint64_t k = 1; k < clusters; ++k) {
    const uint32_t c = source.ClusterAt(k);
    if (c == 0) break;
    if (FClaimed.InRange(c) && !FClaimed.Claimed(c)) {
      FClaimed.Claim(c);
      ++FClaimedAhead;
    }
  }
  return size;
}

void TLostDataSearch::ExamineForFile(uint32_t i, std::string& lastType, uint32_t& lastCluster) {
  std::string type;
  uint8_t kind = 0;
  if (!FAnalyser.DetectLostFile(FDrive, i, type, kind)) return;
  // A signature of two or three bytes needs its header to agree as well.
  const size_t bytes = static_cast<size_t>(FDrive.SectorsPerCluster) * FDrive.BytesPerSector;
  if (FClusterBuffer.size() < bytes) FClusterBuffer.resize(bytes);
  const uint8_t* block =
      FDrive.ReadSectorsView(FDrive.ClusterToSector(i), FDrive.SectorsPerCluster, FClusterBuffer.data(), false);
  if (block == nullptr || !filedet::ConfirmFileType(type, block, static_cast<uint32_t>(bytes))) return;
  // An MP3 frame run that goes on from the cluster before is the same file.
  const bool continues = lastCluster != 0 && i - 1 == lastCluster && type == lastType && kind == kMatchContent;
  if (!continues) {
    const uint64_t size = MeasureLostFile(i, type);
    // Frames found by the pattern test alone, without a run of them, are chance.
    if (size == 0 && kind == kMatchContent) return;
    AddLostFile(i, type, size);
  }
  lastType = type;
  lastCluster = i;
}

void TLostDataSearch::ScanClusters() {
  std::string lastType;
  uint32_t lastCluster = 0;
  const bool findFiles = AppOptions().FindLostFiles;
  const size_t clusterBytes = static_cast<size_t>(FDrive.SectorsPerCluster) * FDrive.BytesPerSector;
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
        const uint8_t* data = nullptr;
        if (clusterBytes != 0) {
          if (FClusterBuffer.size() < clusterBytes) FClusterBuffer.resize(clusterBytes);
          data = FDrive.ReadSectorsView(FDrive.ClusterToSector(i), FDrive.SectorsPerCluster, FClusterBuffer.data(),
                                        false);
        }
        bool volumeRead = false;  // a test read the volume: the cache may hold other bytes under `data`
        bool dots = false;
        if (data == nullptr || MayStartFolder(data, FDrive.BytesPerSector)) {
          dots = FAnalyser.StartsSubdirectory(FDrive, i, 0);
          volumeRead = true;
        }
        // A folder whose records are all deleted is still a folder; only one
        // that holds nothing behind "." and ".." is passed over.
        const bool sub = dots && HoldsRecords(i);
        bool root = false;
        if (!dots && (data == nullptr || MayBeDirectorySector(data, FDrive))) {
          root = FAnalyser.IsDirectorySector(FDrive, i, 0) && FAnalyser.IsRootCluster(FDrive, i, 0);
          volumeRead = true;
        }
        bool fragment = false;
        if (!dots && !root && data != nullptr) {
          if (volumeRead)
            data = FDrive.ReadSectorsView(FDrive.ClusterToSector(i), FDrive.SectorsPerCluster, FClusterBuffer.data(),
                                          false);
          fragment = data != nullptr && LooksLikeFolderFragment(data, static_cast<uint32_t>(clusterBytes), FDrive);
        }
        if (sub || root || fragment) {
          AddLostFolder("cluster " + std::to_string(i) + (root ? " (root)" : ""), i, 0);
          SetCache(false);
          MarkTree(i, 0, false);
          SetCache(true);
        } else if (findFiles) {
          ExamineForFile(i, lastType, lastCluster);
        }
      }
      ++unstepped;
    }
    if (++sinceCheck < kBatch && n != FEnd) continue;
    sinceCheck = 0;
    FDialog.StepBy(unstepped + FClaimedAhead);
    unstepped = 0;
    FClaimedAhead = 0;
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

// False when the search did not start (no volume to search, the range dialog cancelled).
bool SearchLostData(TFATdrive& drive, TStatusDialog& dialog) {
  if (drive.LostDir == nullptr || drive.ClusterCount == 0) return false;
  TClusterDialog& range = ClusterDialog();
  range.ClusterCount = drive.ClusterCount;
  range.StartCluster = 2;
  range.EndCluster = drive.ClusterCount + 1;
  range.ClusterBytes = drive.BytesPerCluster;
  if (!range.Execute()) return false;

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
    if (fit + 1 < end) {
      // A truncated image or a device smaller than its volume: the clusters that
      // are not there could not be searched, and the report says so.
      TFailure failure;
      failure.Kind = TFailureKind::Read;
      failure.Sector = deviceEnd;
      failure.Cluster = static_cast<uint32_t>(std::max<uint64_t>(fit + 2, start));
      failure.Cause = "clusters " + std::to_string(failure.Cluster) + "-" + std::to_string(end) +
                      " lie past the end of the device and were not searched";
      RecordFailure(std::move(failure));
      end = static_cast<uint32_t>(fit + 1);
    }
  }

  Host().EnableMainWindow(false);
  TSearchGuard guard{drive, dialog};
  dialog.Total = end >= start ? end - start + 1 : 0;
  dialog.StepSize = 1;
  dialog.RefreshInterval = 500;
  dialog.Setup("Find lost data - Please wait...", "", "", "", "", true, true);
  dialog.Show();
  if (end < start) return true;

  TLostDataSearch search(drive, dialog, start, end);
  search.Run();
  return true;
}

}  // namespace

TOperationReport FindLostData(TFATdrive& drive, TStatusDialog* progress) {
  TStatusDialog& dialog = progress != nullptr ? *progress : StatusDialog();
  TOperationReport report;
  bool ran = false;
  {
    TReportScope scope(report);
    scope.SetItem("Lost");
    ran = SearchLostData(drive, dialog);
  }
  report.Cancelled = ran && dialog.Cancelled;
  if (ran && drive.LostDir != nullptr && drive.LostDir->Items != nullptr) report.Entries = drive.LostDir->Items->size();
  return report;
}

void InstallRecoveryHooks() {
  TFATRecoveryHooks hooks;
  hooks.FindLostData = [](TFATdrive& drive, TStatusDialog* progress) {
    static_cast<void>(FindLostData(drive, progress));
  };
  hooks.FindByName = [](TFATdrive& drive) { return FindByName(drive); };
  hooks.SaveItems = [](TFATdrive& drive, TListView& list) { static_cast<void>(SaveItems(drive, list)); };
  hooks.SaveContent = [](TFATFile& file, const std::string& folder, uint8_t fatChoice,
                         TStatusDialog* dialog) { return SaveContent(file, folder, fatChoice, dialog); };
  SetFATRecoveryHooks(std::move(hooks));
}

}  // namespace pelmore
