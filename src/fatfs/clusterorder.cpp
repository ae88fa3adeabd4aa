// The cluster order of file content: FAT chains, free clusters in disk order,
// and the clusters inferred for the deleted entries of a volume.
#include "fatfs/clusterorder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>

#include "fatfs/diskfs.h"
#include "foundation/debuglog.h"
#include "foundation/report.h"
#include "foundation/helpers.h"

namespace pelmore {

namespace {

// FAT sectors read at once while the free clusters are counted.
constexpr uint32_t kFATChunkSectors = 128;

bool TestBit(const std::vector<uint64_t>& bits, uint32_t n) {
  const size_t w = n / 64;
  return w < bits.size() && ((bits[w] >> (n % 64)) & 1u) != 0;
}

void SetBit(std::vector<uint64_t>& bits, uint32_t n) { bits[n / 64] |= uint64_t{1} << (n % 64); }

struct TCollect {
  TFATdrive* Drive;
  const TClusterMap* Map;
  std::vector<TClusterMap::TEntry>* Entries;
};

bool CollectCallback(TFSObject* entry, void* userData) {
  auto& c = *static_cast<TCollect*>(userData);
  TFATdrive& drive = *c.Drive;
  if (auto* file = dynamic_cast<TFATFile*>(entry)) {
    if (file->Deleted == 0 || !drive.IsValidCluster(file->FirstCluster)) return true;
    if (!c.Map->IsFree(file->FirstCluster)) return true;
    const uint64_t needed = (static_cast<uint64_t>(file->Size) + drive.BytesPerCluster - 1) / drive.BytesPerCluster;
    TClusterMap::TEntry e;
    e.First = file->FirstCluster;
    e.Needed = static_cast<uint32_t>(std::clamp<uint64_t>(needed, 1, drive.ClusterCount));
    e.Created = file->Created;
    c.Entries->push_back(e);
  } else if (auto* dir = dynamic_cast<TFATDirectory*>(entry)) {
    // A deleted folder owns at least its first cluster.
    if (dir->Deleted != 0 && drive.IsValidCluster(dir->FirstCluster) && c.Map->IsFree(dir->FirstCluster))
      c.Entries->push_back(TClusterMap::TEntry{dir->FirstCluster, 1u, 0});
  }
  return true;
}

}  // namespace

// ---- TClusterMap -------------------------------------------------------------

TClusterMap::TClusterMap(TFATdrive& drive, uint32_t copyIndex) : FDrive(drive), FCopy(copyIndex) {
  if (drive.ClusterCount == 0 || drive.BytesPerCluster == 0) return;
  FLast = drive.ClusterCount + 1;
  LoadFreeBits();
  std::vector<TEntry> entries;
  CollectDeletedEntries(entries);
  Infer(std::move(entries));
}

bool TClusterMap::IsFree(uint32_t cluster) const { return TestBit(FFree, cluster); }

bool TClusterMap::IsAvailable(uint32_t cluster) const { return TestBit(FAvail, cluster); }

uint32_t TClusterMap::NextAvailable(uint32_t after) const {
  if (after >= FLast) return 0;
  const uint64_t from = static_cast<uint64_t>(after) + 1;
  size_t w = static_cast<size_t>(from / 64);
  if (w >= FAvail.size()) return 0;
  uint64_t word = FAvail[w] & (~uint64_t{0} << (from % 64));
  if (word == 0) {
    // The summary names the next word that holds an available cluster.
    const size_t nextWord = w + 1;
    size_t s = nextWord / 64;
    if (s >= FAvailSummary.size()) return 0;
    uint64_t summary = FAvailSummary[s] & (~uint64_t{0} << (nextWord % 64));
    while (summary == 0) {
      if (++s >= FAvailSummary.size()) return 0;
      summary = FAvailSummary[s];
    }
    w = s * 64 + static_cast<size_t>(std::countr_zero(summary));
    if (w >= FAvail.size()) return 0;
    word = FAvail[w];
  }
  const uint64_t n = static_cast<uint64_t>(w) * 64 + static_cast<uint64_t>(std::countr_zero(word));
  return n <= FLast ? static_cast<uint32_t>(n) : 0;
}

const std::vector<uint32_t>* TClusterMap::InferredRun(uint32_t firstCluster) const {
  auto found = FRuns.find(firstCluster);
  return found == FRuns.end() ? nullptr : &found->second;
}

void TClusterMap::Take(uint32_t cluster) {
  const size_t w = cluster / 64;
  if (w >= FAvail.size()) return;
  FAvail[w] &= ~(uint64_t{1} << (cluster % 64));
  if (FAvail[w] == 0) FAvailSummary[w / 64] &= ~(uint64_t{1} << (w % 64));
}

void TClusterMap::LoadFreeBits() {
  const uint32_t bps = FDrive.BytesPerSector;
  FFree.assign(FLast / 64 + 1, 0);
  if (bps == 0 || FDrive.SectorsPerFAT <= 0) return;
  const uint32_t width = FDrive.FATType == kFAT12 ? 3 : FDrive.FATType == kFAT16 ? 4 : 8;  // half-bytes
  // Entries that lie beyond the FAT's own sectors have no value: never free.
  const uint64_t fatBytes = static_cast<uint64_t>(static_cast<uint32_t>(FDrive.SectorsPerFAT)) * bps;
  const uint64_t firstSector = FDrive.ReservedSectors +
                               static_cast<uint64_t>(FCopy) * static_cast<uint32_t>(FDrive.SectorsPerFAT);
  uint32_t last = FLast;
  while (last >= 2 && (static_cast<uint64_t>(last) * width + width + 1) / 2 > fatBytes) --last;
  if (last < 2) return;
  const uint64_t neededBytes = (static_cast<uint64_t>(last) * width + width + 1) / 2;
  const auto neededSectors = static_cast<uint32_t>((neededBytes + bps - 1) / bps);
  // FAT12 entries straddle sectors: its whole FAT (a few KiB) is read at once.
  const uint32_t chunk = FDrive.FATType == kFAT12 ? neededSectors : kFATChunkSectors;
  // Sized by the largest sector a device has: a boot sector may claim smaller ones.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(chunk, neededSectors)) * kMaxSectorSize + 2, 0);
  bool warned = false;
  for (uint32_t s = 0; s < neededSectors; s += chunk) {
    const uint32_t count = std::min(chunk, neededSectors - s);
    const uint64_t sector = firstSector + s;
    const bool ok = sector + count <= UINT32_MAX &&
                    FDrive.ReadSectors(static_cast<uint32_t>(sector), static_cast<uint16_t>(count),
                                       buffer.data(), false);
    const uint64_t from = static_cast<uint64_t>(s) * bps;
    const uint64_t to = from + static_cast<uint64_t>(count) * bps;
    // Clusters whose entries lie in this piece.
    const uint64_t firstEntry = std::max<uint64_t>(2, (from * 2 + width - 1) / width);
    if (!ok) {
      // An unreadable piece of the FAT proves nothing free: its clusters stay in use.
      if (!warned) {
        LogMessage("FAT " + std::to_string(FCopy + 1) + ": unreadable sectors from " + std::to_string(sector) +
                       ", their clusters count as in use",
                   3);
        TFailure failure;
        failure.Kind = TFailureKind::Read;
        failure.Sector = static_cast<uint64_t>(static_cast<uint32_t>(FDrive.VolumeStart)) + sector;
        failure.Cause = "FAT sectors unreadable";
        RecordFailure(std::move(failure));
      }
      warned = true;
      continue;
    }
    for (uint64_t n = firstEntry; n <= last; ++n) {
      const uint64_t at = (n * width) / 2;
      if (at + (width + 1) / 2 > to) break;
      const size_t p = static_cast<size_t>(at - from);
      uint32_t value = 0;
      switch (FDrive.FATType) {
        case kFAT12: {
          const uint32_t word = buffer[p] | (static_cast<uint32_t>(buffer[p + 1]) << 8);
          value = (n & 1) ? (word >> 4) : (word & 0x0FFF);
          break;
        }
        case kFAT16: value = buffer[p] | (static_cast<uint32_t>(buffer[p + 1]) << 8); break;
        default: {
          uint32_t v;
          std::memcpy(&v, buffer.data() + p, 4);
          value = v & 0x0FFFFFFF;
          break;
        }
      }
      if (value == 0) SetBit(FFree, static_cast<uint32_t>(n));
    }
  }
}

void TClusterMap::CollectDeletedEntries(std::vector<TEntry>& entries) {
  // A folder object of our own: the views' folders keep their lists untouched.
  TFATDirectory root;
  root.Drive = &FDrive;
  root.FirstCluster = FDrive.RootCluster;
  root.FirstSector = FDrive.RootCluster != 0 ? 0 : FDrive.RootDirSector;
  TCollect collect{&FDrive, this, &entries};
  root.ForEachEntry(&CollectCallback, true, true, true, &collect);
}

void TClusterMap::Infer(std::vector<TEntry> entries) {
  FRuns.clear();
  FAvail = FFree;
  FAvailSummary.assign(FAvail.size() / 64 + 1, 0);
  for (size_t w = 0; w < FAvail.size(); ++w) {
    if (FAvail[w] != 0) FAvailSummary[w / 64] |= uint64_t{1} << (w % 64);
  }
  // Entries that share a first cluster are one place written twice: the larger
  // size and the newest stamp count.
  struct TGroup {
    uint32_t Needed = 1;
    uint64_t Created = 0;
    bool Known = true;  // every member has a stamp
  };
  std::map<uint32_t, TGroup> groups;
  for (const TEntry& e : entries) {
    if (e.First < 2 || e.First > FLast || !IsFree(e.First)) continue;
    auto [it, added] = groups.try_emplace(e.First);
    TGroup& g = it->second;
    g.Needed = std::max({g.Needed, e.Needed, 1u});
    g.Created = std::max(g.Created, e.Created);
    g.Known = (added || g.Known) && e.Created != 0;
  }
  // Every first cluster belongs to its own entry.
  for (const auto& [first, g] : groups) Take(first);
  std::vector<uint32_t> open;
  // Unambiguous first: the clusters that follow the first one are all free and
  // no other entry's.
  for (const auto& [first, g] : groups) {
    const uint32_t count = g.Needed;
    bool whole = static_cast<uint64_t>(first) + count - 1 <= FLast;
    for (uint32_t k = 1; whole && k < count; ++k) whole = IsAvailable(first + k);
    if (!whole) {
      open.push_back(first);
      continue;
    }
    std::vector<uint32_t>& run = FRuns[first];
    run.reserve(count);
    for (uint32_t k = 0; k < count; ++k) {
      run.push_back(first + k);
      if (k > 0) Take(first + k);
    }
  }
  // Then the rest in disk order, each taking the next clusters nobody else has.
  // The first cluster of an entry created before this one may be taken too: this
  // one was written over it. Each such first cluster is taken once.
  std::vector<uint32_t> starts;
  for (const auto& [first, g] : groups) starts.push_back(first);
  std::vector<bool> startTaken(starts.size(), false);
  // The first older entry's first cluster between `after` and `before` (0: the end).
  auto olderStartBetween = [&](uint32_t after, uint32_t before, const TGroup& self) -> size_t {
    if (!self.Known) return starts.size();
    for (size_t i = std::upper_bound(starts.begin(), starts.end(), after) - starts.begin();
         i < starts.size() && (before == 0 || starts[i] < before); ++i) {
      const TGroup& other = groups[starts[i]];
      if (!startTaken[i] && other.Known && other.Created < self.Created) return i;
    }
    return starts.size();
  };
  for (uint32_t first : open) {
    const TGroup& self = groups[first];
    std::vector<uint32_t>& run = FRuns[first];
    run.push_back(first);
    uint32_t c = first;
    while (run.size() < self.Needed) {
      const uint32_t free = NextAvailable(c);
      const size_t older = olderStartBetween(c, free, self);
      if (older < starts.size()) {
        c = starts[older];
        startTaken[older] = true;
      } else {
        if (free == 0) break;
        c = free;
        Take(c);
      }
      run.push_back(c);
    }
  }
}

// ---- TClusterRun ---------------------------------------------------------------

TClusterRun::TClusterRun(TFATdrive& drive, uint32_t firstCluster, uint32_t size, uint8_t fatChoice,
                         bool deleted)
    : FDrive(drive), FFirst(firstCluster), FFATChoice(fatChoice), FDeleted(deleted) {
  if (drive.BytesPerCluster == 0 || !drive.IsValidCluster(firstCluster)) return;
  FNeeded = static_cast<uint32_t>((static_cast<uint64_t>(size) + drive.BytesPerCluster - 1) /
                                  drive.BytesPerCluster);
  if (FNeeded == 0) return;
  const uint32_t copy = fatChoice >= 1 ? fatChoice - 1u : 0u;
  // A chain whose first cluster is free now was freed: its clusters are found
  // as those of every other deleted entry.
  const bool freed = drive.GetFAT(firstCluster, copy) == 0;
  if (freed) {
    FMode = TMode::Free;
    FInferred = drive.ClusterMap(copy).InferredRun(firstCluster);
  } else if (fatChoice >= 1 || (deleted && drive.OwnChainIntact(firstCluster, size, 0))) {
    // A deleted entry whose own chain is intact (inside a deleted folder) follows
    // it also without a FAT choice: those clusters are certainly its own.
    FMode = TMode::Chain;
    FSeen.insert(firstCluster);
  } else {
    FMode = deleted ? TMode::Free : TMode::Consecutive;
  }
  FClusters.push_back(firstCluster);
}

void TClusterRun::Append(uint32_t cluster) { FClusters.push_back(cluster); }

bool TClusterRun::Contains(uint32_t cluster) const {
  return FSeen.count(cluster) != 0;
}

bool TClusterRun::Extend() {
  if (FClusters.empty() || FClusters.size() >= FNeeded || FMode == TMode::Done) return false;
  const uint32_t last = FClusters.back();
  const uint32_t copy = FFATChoice >= 1 ? FFATChoice - 1u : 0u;
  switch (FMode) {
    case TMode::Chain: {
      uint32_t next = 0;
      const bool read = FDrive.ReadFATEntry(last, copy, next);
      const uint8_t kind = ClassifyFATEntry(FDrive.FATType, next);
      if (read && kind == kFATLink && FDrive.IsValidCluster(next) && FSeen.insert(next).second) {
        Append(next);
        return true;
      }
      // A live file's chain that breaks before its size is covered is damage the
      // user must hear of (an unreadable FAT sector is reported by the read).
      // A deleted file's chain is another file's by now, or gone.
      if (read && !FDeleted) {
        TFailure failure;
        failure.Kind = TFailureKind::Corrupt;
        failure.Cluster = last;
        failure.Cause = kind == kFATEnd    ? "cluster chain ends before the file's size"
                        : kind == kFATFree ? "cluster chain runs into a free cluster"
                        : kind == kFATBad  ? "cluster chain runs into a bad cluster"
                        : kind != kFATLink || !FDrive.IsValidCluster(next)
                            ? "cluster chain leaves the volume"
                            : "cluster chain loops";
        RecordFailure(std::move(failure));
      }
      // The chain broke off (or ran into itself): the free clusters after it follow.
      FMode = TMode::Free;
      return Extend();
    }
    case TMode::Consecutive:
      if (last >= FDrive.ClusterCount + 1) break;
      Append(last + 1);
      return true;
    case TMode::Free: {
      const size_t index = FClusters.size();
      if (FInferred != nullptr && index < FInferred->size()) {
        Append((*FInferred)[index]);
        return true;
      }
      const TClusterMap& map = FDrive.ClusterMap(copy);
      uint32_t c = last;
      // Past the inferred run (or none), the next clusters nobody else has; the
      // chain's own clusters are in use, so none is met twice.
      do {
        c = map.NextAvailable(c);
      } while (c != 0 && Contains(c));
      if (c == 0) break;
      Append(c);
      return true;
    }
    case TMode::Done: break;
  }
  FMode = TMode::Done;
  return false;
}

uint32_t TClusterRun::Cluster(uint32_t index) {
  if (index >= FNeeded) return 0;
  while (FClusters.size() <= index) {
    if (!Extend()) return 0;
  }
  return FClusters[index];
}

// ---- TContentRunReader ---------------------------------------------------------

TContentRunReader::TContentRunReader(TFATdrive& drive, uint32_t firstCluster, uint32_t size,
                                     uint8_t fatChoice, bool deleted)
    : FDrive(drive), FRun(drive, firstCluster, size, fatChoice, deleted), FSize(size) {}

bool TContentRunReader::Read(uint8_t* buffer, uint32_t count, uint32_t& delivered) {
  delivered = 0;
  if (FOffset >= FSize) return FOffset == FSize;
  const uint32_t bps = FDrive.BytesPerSector;
  const uint32_t spc = FDrive.SectorsPerCluster;
  if (bps == 0 || spc == 0 || FOffset % bps != 0) return false;
  if (!FDrive.IsValidCluster(FRun.FirstCluster())) return false;
  if (FEnded) return true;
  const uint32_t want = std::min(count, FSize - FOffset);
  // The sectors of this piece, in content order.
  FSectors.clear();
  const uint32_t bpc = FDrive.BytesPerCluster;
  uint32_t got = 0;
  while (got < want) {
    const uint32_t at = FOffset + got;
    const uint32_t cluster = FRun.Cluster(at / bpc);
    if (cluster == 0) {
      FEnded = true;
      break;
    }
    FSectors.push_back(FDrive.ClusterToSector(cluster) + (at % bpc) / bps);
    got += std::min(bps, want - got);
  }
  if (FDrive.DeviceSectorBytes() != bps) {
    // The device's sectors differ from the boot sector's: one at a time through
    // a buffer that holds a whole device sector.
    std::vector<uint8_t> scratch(kMaxSectorSize);
    for (size_t k = 0; k < FSectors.size(); ++k) {
      const size_t n = std::min<size_t>(bps, got - k * bps);
      if (FDrive.DeviceSectorBytes() <= kMaxSectorSize && FDrive.ReadSectors(FSectors[k], 1, scratch.data(), true))
        std::memcpy(buffer + k * bps, scratch.data(), n);
      else
        std::memset(buffer + k * bps, 0, n);
    }
    FOffset += got;
    delivered = got;
    return true;
  }
  // Runs of consecutive sectors in one read each; a run that fails is read again
  // sector by sector, so that only the unreadable ones become zeros.
  for (size_t i = 0; i < FSectors.size();) {
    size_t j = i + 1;
    while (j < FSectors.size() && FSectors[j] == FSectors[j - 1] + 1 && j - i < 0xFFFF) ++j;
    uint8_t* out = buffer + i * bps;
    if (!FDrive.ReadSectors(FSectors[i], static_cast<uint16_t>(j - i), out, false)) {
      for (size_t k = i; k < j; ++k) {
        if (!FDrive.ReadSectors(FSectors[k], 1, buffer + k * bps, true)) std::memset(buffer + k * bps, 0, bps);
      }
    }
    i = j;
  }
  FOffset += got;
  delivered = got;
  return true;
}

}  // namespace pelmore
