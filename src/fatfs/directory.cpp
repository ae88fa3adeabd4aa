// Directory reading: the entry iterator with long and deleted names, folder
// listings, the sub-folder tests and the walk over a folder tree.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "fatfs/diskfs.h"

namespace pelmore {

namespace {

// Long names are at most 255 characters: 20 entries of 13.
constexpr uint32_t kMaxLongNameParts = 20;
constexpr size_t kMaxLongNameChars = 255;
// Folder trees deeper than this are not walked further (a path of 260
// characters holds at most 130 levels; a deeper tree is garbage).
constexpr size_t kMaxFolderDepth = 256;

bool IsLongNameRecord(const TDirRecord& r) {
  return r[0x0B] == kAttrLongName && r[0x1A] == 0 && r[0x1B] == 0;
}

uint8_t ShortNameChecksum(const TDirRecord& r) {
  uint8_t sum = 0;
  for (size_t i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + r[i]);
  return sum;
}

uint16_t RecordWord(const TDirRecord& r, size_t at) {
  return static_cast<uint16_t>(r[at] | (r[at + 1] << 8));
}

bool IsDotName(const std::string& name) { return name == "." || name == ".."; }

// Whether a deleted record can be an entry at all: its first cluster lies in the
// volume, its size fits the volume, its name bytes are short-name characters and
// no reserved attribute bit is set. Remnants of long names and garbage fail.
bool PlausibleDeletedRecord(const TFATdrive& drive, const TDirRecord& r) {
  const uint32_t cluster = RecordCluster(r);
  if (cluster != 0 && !drive.IsValidCluster(cluster)) return false;
  if ((r[0x0B] & 0xC0) != 0) return false;
  const uint32_t size = static_cast<uint32_t>(r[0x1C]) | (static_cast<uint32_t>(r[0x1D]) << 8) |
                        (static_cast<uint32_t>(r[0x1E]) << 16) | (static_cast<uint32_t>(r[0x1F]) << 24);
  if ((r[0x0B] & kAttrDirectory) == 0 &&
      size > static_cast<uint64_t>(drive.ClusterCount) * drive.BytesPerCluster)
    return false;
  static constexpr std::string_view kNotInShortNames = "\"*+,./:;<=>?[\\]|";
  for (size_t i = 0; i < 11; ++i) {
    const uint8_t c = r[i];
    if (i == 0 && (c == 0xE5 || c == 0x05)) continue;
    if (c < 0x20 || kNotInShortNames.find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return r[0] != ' ';
}

uint64_t FolderKey(const TFATDirectory& dir) {
  return (static_cast<uint64_t>(dir.FirstCluster) << 32) | static_cast<uint32_t>(dir.FirstSector);
}

// The cluster that the ".." record of the folder at `cluster` names.
uint32_t ParentClusterOf(TFATdrive& drive, uint32_t cluster) {
  TWalkPos pos = drive.StartOfFolder(cluster, 0);
  TDirRecord first{};
  TDirRecord second{};
  if (!drive.GetNextRecord(pos, first) || !drive.GetNextRecord(pos, second)) return UINT32_MAX;
  return RecordCluster(second);
}

}  // namespace

TWalkPos TFATdrive::StartOfFolder(uint32_t firstCluster, int32_t firstSector) const {
  TWalkPos pos;
  pos.Cluster = firstCluster;
  pos.FixedSector = firstCluster == 0 ? firstSector : 0;
  return pos;
}

uint8_t TFATdrive::DeletedCondition(uint32_t firstCluster, uint32_t size) {
  uint32_t value = 0;
  if (!IsValidCluster(firstCluster) || !ReadFATEntry(firstCluster, 0, value)) return kConditionPoor;
  if (value == 0) return kConditionGood;
  const uint8_t kind = ClassifyFATEntry(FATType, value);
  if (kind != kFATLink && kind != kFATEnd) return kConditionPoor;
  // A chain of exactly the file's length is the file's own (a file inside a
  // deleted folder keeps it); any other chain is another file's now.
  return OwnChainIntact(firstCluster, size, 0) ? kConditionGood : kConditionOverwritten;
}

bool TFATdrive::OwnChainIntact(uint32_t firstCluster, uint32_t size, uint32_t copy) {
  if (BytesPerCluster == 0 || size == 0 || !IsValidCluster(firstCluster)) return false;
  const uint64_t needed = (static_cast<uint64_t>(size) + BytesPerCluster - 1) / BytesPerCluster;
  uint32_t c = firstCluster;
  for (uint64_t k = 1;; ++k) {
    uint32_t next = 0;
    if (!ReadFATEntry(c, copy, next)) return false;
    if (IsEndOfChain(next)) return k == needed;
    if (k >= needed || ClassifyFATEntry(FATType, next) != kFATLink || !IsValidCluster(next)) return false;
    c = next;
  }
}

bool TFATdrive::ReadLongName(TWalkPos& pos, std::string& name, TDirRecord& record) {
  if (!IsLongNameRecord(record) || (record[0] & 0x40) == 0) return false;
  const uint8_t checksum = record[0x0D];
  std::array<uint16_t, kMaxLongNameParts * 13> chars{};
  size_t at = chars.size();
  uint32_t taken = 0;
  while (IsLongNameRecord(record) && record[0x0D] == checksum && taken < kMaxLongNameParts) {
    at -= 13;
    static constexpr size_t kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (size_t i = 0; i < 13; ++i) chars[at + i] = RecordWord(record, kOffsets[i]);
    ++taken;
    if (!GetNextRecord(pos, record)) return false;
    // A part that starts a new name ends this one.
    if (IsLongNameRecord(record) && (record[0] & 0x40) != 0 && record[0] != 0xE5) break;
  }
  const std::span<const uint16_t> text(chars.data() + at,
                                       std::min(chars.size() - at, kMaxLongNameChars));
  // A live short entry must carry the checksum its long name was made for;
  // otherwise the long name is a leftover of another entry. Deleted entries
  // have lost their first byte, so their checksum cannot be compared.
  if (!IsLongNameRecord(record) && record[0] != 0xE5 && record[0] != 0 &&
      ShortNameChecksum(record) != checksum) {
    name = ShortEntryName(record, ShortNameCodePage());
    return true;
  }
  name = Utf16ToUtf8(text);
  return true;
}

bool TFATdrive::GetNextEntry(TWalkPos& pos, std::string& name, TDirRecord& record,
                             bool includeDeleted) {
  bool inHand = false;
  for (;;) {
    // Also checked for a record in hand: a run of long-name starts would never read here.
    if (pos.Records > kMaxDirectoryRecords || (!inHand && pos.Records == kMaxDirectoryRecords)) {
      ReportWalkDamage(pos, pos.Cluster, "folder holds more records than a folder can");
      return false;
    }
    if (!inHand && !GetNextRecord(pos, record)) return false;
    inHand = false;
    if (record[0] == 0) return false;
    if (record[0] == 0xE5 && !includeDeleted) continue;
    if (record[0x0B] == kAttrLongName && ReadLongName(pos, name, record)) {
      if (record[0] == 0) return false;
      // The run ended on the start of another long name: read that one afresh.
      if (IsLongNameRecord(record) && (record[0] & 0x40) != 0) {
        inHand = true;
        continue;
      }
      if (record[0] == 0xE5 && !includeDeleted) continue;
      return true;
    }
    name = ShortEntryName(record, ShortNameCodePage());
    return true;
  }
}

bool StartsSubdirectory(TFATdrive& drive, uint32_t cluster, uint32_t sector) {
  TWalkPos pos = drive.StartOfFolder(cluster, static_cast<int32_t>(sector));
  if (cluster == 0 && sector == 0) return false;
  TDirRecord first{};
  TDirRecord second{};
  const bool ok = drive.GetNextRecord(pos, first) && drive.GetNextRecord(pos, second);
  // A name of dots has a 0x2E byte in its base; the scans ask this of every free
  // cluster, so records without one are turned away before any name is formed.
  auto hasDot = [](const TDirRecord& r) {
    uint64_t base;
    std::memcpy(&base, r.data(), 8);
    const uint64_t x = base ^ 0x2E2E2E2E2E2E2E2Eull;  // a zero byte where a dot was
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
  };
  return ok && (first[0x0B] & kAttrDirectory) && (second[0x0B] & kAttrDirectory) && hasDot(first) &&
         hasDot(second) && ShortEntryName(first) == "." && ShortEntryName(second) == "..";
}

TFATdrive* TFATDirectory::FATDrive() const { return dynamic_cast<TFATdrive*>(Drive); }
TFATdrive* TFATFile::FATDrive() const { return dynamic_cast<TFATdrive*>(Drive); }

void TFATDirectory::AssignTo(TCustomDirectory& destination) const {
  TCustomDirectory::AssignTo(destination);
  if (auto* d = dynamic_cast<TFATDirectory*>(&destination)) {
    d->FirstCluster = FirstCluster;
    d->FirstSector = FirstSector;
    d->Time = Time;
    d->Date = Date;
  }
}

std::string TFATDirectory::GetPath(const TCustomDirectory* stopAt) const {
  return FolderPath(this, stopAt);
}

bool TFATDirectory::Rename(const std::string& newName) {
  Name = newName;
  return true;
}

bool TFATDirectory::HasSubdirectories() {
  if (!Items) return false;
  return std::any_of(Items->begin(), Items->end(), [](const std::unique_ptr<TFSObject>& o) {
    return dynamic_cast<TCustomDirectory*>(o.get()) != nullptr;
  });
}

void TFATDirectory::ReadEntries(bool includeDeleted, bool deletedOnly) {
  // A lost folder is listed with its deleted entries, as a deleted folder is:
  // often nothing else is left in it.
  bool lost = false;
  for (const TCustomDirectory* d = this; d != nullptr; d = d->Parent) {
    if (d->Deleted & kEntryLost) {
      includeDeleted = true;
      deletedOnly = false;
      lost = true;
      break;
    }
    if (d->Parent == d) break;
  }
  FreeItems();
  Items = new TItemList;
  TFATdrive* drive = FATDrive();
  // Sector 0 is the boot sector, never a folder (a folder entry with cluster 0
  // outside the root, or the special folders that are not read from disk).
  if (!drive || (FirstCluster == 0 && FirstSector == 0)) return;
  TWalkPos pos = drive->StartOfFolder(FirstCluster, FirstSector);
  // Deleting a folder marks only its own record: everything below it is deleted too.
  const bool insideDeleted = (Deleted & kEntryDeleted) != 0;
  // Only a live folder's chain is known to be whole: a broken one is damage.
  pos.Report = !insideDeleted && !lost;
  std::unordered_set<uint32_t> visited;
  pos.Visited = &visited;
  std::string name;
  TDirRecord r{};
  while (drive->GetNextEntry(pos, name, r, includeDeleted || insideDeleted)) {
    const uint8_t attributes = r[0x0B];
    const bool deleted = r[0] == 0xE5 || insideDeleted;
    const uint32_t cluster = RecordCluster(r);
    if (deleted && !PlausibleDeletedRecord(*drive, r))
      continue;
    if (attributes & kAttrDirectory) {
      if (IsDotName(name)) continue;
      uint8_t condition = 0;
      if (deleted) {
        // A folder's cluster is never 0 (that is the root's).
        if (cluster == 0) continue;
        // A deleted folder whose cluster no longer starts with "." and ".." is
        // listed all the same, with what its cluster still holds.
        condition = !StartsSubdirectory(*drive, cluster, 0) ? kConditionPoor
                    : drive->GetFAT(cluster, 0) == 0          ? kConditionGood
                    // In use: still its own when its ".." names this folder.
                    : ParentClusterOf(*drive, cluster) == FirstCluster ? kConditionGood
                                                                       : kConditionOverwritten;
      }
      auto dir = std::make_unique<TFATDirectory>();
      dir->Drive = Drive;
      dir->FirstCluster = cluster;
      dir->FirstSector = 0;
      dir->Time = RecordWord(r, 0x16);
      dir->Date = RecordWord(r, 0x18);
      dir->Name = name;
      dir->Parent = this;
      if (deleted) {
        dir->Deleted = kEntryDeleted;
        dir->Condition = condition;
      }
      Items->push_back(std::move(dir));
    } else if (!(attributes & kAttrVolume)) {
      if (includeDeleted && deletedOnly && !deleted) continue;
      auto file = std::make_unique<TFATFile>();
      file->Drive = Drive;
      file->FirstCluster = cluster;
      file->Attributes = attributes;
      file->Size = static_cast<uint32_t>(r[0x1C]) | (static_cast<uint32_t>(r[0x1D]) << 8) |
                   (static_cast<uint32_t>(r[0x1E]) << 16) | (static_cast<uint32_t>(r[0x1F]) << 24);
      file->Time = RecordWord(r, 0x16);
      file->Date = RecordWord(r, 0x18);
      if (RecordWord(r, 0x10) != 0)
        file->Created = (static_cast<uint64_t>(RecordWord(r, 0x10)) << 24) |
                        (static_cast<uint64_t>(RecordWord(r, 0x0E)) << 8) | r[0x0D];
      file->Name = name;
      file->Parent = this;
      if (deleted) {
        file->Deleted = kEntryDeleted;
        file->Condition = drive->DeletedCondition(cluster, file->Size);
      }
      Items->push_back(std::move(file));
    }
  }
}

bool TFATDirectory::HasSubfolders(bool includeDeleted) {
  TFATdrive* drive = FATDrive();
  if (!drive || (FirstCluster == 0 && FirstSector == 0)) return false;
  TWalkPos pos = drive->StartOfFolder(FirstCluster, FirstSector);
  std::string name;
  TDirRecord r{};
  while (drive->GetNextEntry(pos, name, r, includeDeleted)) {
    if ((r[0x0B] & kAttrDirectory) && !IsDotName(name)) return true;
  }
  return false;
}

bool TFATDirectory::ForEachEntry(TEntryCallback callback, bool deletedView, bool deletedOnly,
                                 bool recursive, void* userData) {
  std::unordered_set<uint64_t> entered;
  return ForEachEntryOnPath(callback, deletedView, deletedOnly, recursive, userData, entered, 0);
}

bool TFATDirectory::ForEachEntryOnPath(TEntryCallback callback, bool deletedView,
                                       bool deletedOnly, bool recursive, void* userData,
                                       std::unordered_set<uint64_t>& entered, size_t depth) {
  bool made = false;
  if (!Items) {
    ReadEntries(deletedView, deletedOnly);
    made = true;
    if (!Items) return true;
  }
  entered.insert(FolderKey(*this));
  bool result = true;
  for (size_t i = 0; Items && i < Items->size(); ++i) {
    TFSObject* entry = (*Items)[i].get();
    result = callback(entry, userData);
    if (!result) break;
    auto* sub = dynamic_cast<TFATDirectory*>(entry);
    if (!recursive || !sub) continue;
    // A folder is entered once per walk: a loop in the tree, or folders that
    // share clusters, cannot make the walk run on.
    if (depth + 1 >= kMaxFolderDepth || entered.count(FolderKey(*sub))) continue;
    result = sub->ForEachEntryOnPath(callback, deletedView, deletedOnly, recursive, userData,
                                     entered, depth + 1);
    if (!result) break;
  }
  if (made) FreeItems();
  return result;
}

void TFATFile::AssignTo(TCustomFile& destination) const {
  TCustomFile::AssignTo(destination);
  destination.Size = Size;
  if (auto* f = dynamic_cast<TFATFile*>(&destination)) {
    f->Attributes = Attributes;
    f->FirstCluster = FirstCluster;
    f->Time = Time;
    f->Date = Date;
    f->Created = Created;
  }
}

bool TFATFile::Rename(const std::string& newName) {
  Name = newName;
  return true;
}

std::string TFATFile::GetPath(const TCustomDirectory* stopAt) const {
  if (!Parent || Parent == stopAt) return "";
  return FolderPath(Parent, stopAt);
}

}  // namespace pelmore
