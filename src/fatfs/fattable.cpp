// The FAT table: entries of a chosen copy, the meaning of entry values, and
// the two sequential readers (sectors and 32-byte records) of a chain or of
// the fixed area.
#include <algorithm>
#include <cstring>

#include "fatfs/diskfs.h"
#include "foundation/debuglog.h"
#include "foundation/helpers.h"
#include "foundation/report.h"
#include "storage/device.h"

namespace pelmore {

namespace {

void LogWrongParameter(const char* op, uint32_t cluster, uint32_t last) {
  LogMessage(std::string(op) + " error, wrong parameter: cluster " + std::to_string(cluster) +
                 " (valid range is 0-" + std::to_string(last) + ")",
             3);
}

}  // namespace

uint8_t ClassifyFATEntry(uint8_t fatType, uint32_t value) {
  if (value == 0) return kFATFree;
  uint32_t bad = 0;
  uint32_t end = 0;
  switch (fatType) {
    case kFAT12: bad = 0xFF1; end = 0xFF8; break;
    case kFAT16: bad = 0xFFF1; end = 0xFFF8; break;
    case kFAT32: bad = 0x0FFFFFF1; end = 0x0FFFFFF8; break;
    default: return kFATLink;
  }
  if (value >= end) return kFATEnd;
  if (value >= bad) return kFATBad;
  return kFATLink;
}

bool TFATdrive::IsEndOfChain(uint32_t value) const {
  switch (FATType) {
    case kFAT12: return value >= 0xFF8;
    case kFAT16: return value >= 0xFFF8;
    case kFAT32: return value >= 0x0FFFFFF8;
    default: return false;
  }
}

uint32_t TFATdrive::ClusterToSector(uint32_t cluster) const {
  return (cluster - 2) * SectorsPerCluster + FirstDataSector;
}

// Reads one volume sector into a cache; only a successful read names the sector.
bool TFATdrive::LoadSector(TSectorCache& cache, uint32_t sector) {
  if (cache.Holds(sector)) return true;
  cache.Invalidate();
  if (Device && Device->BytesPerSector > kMaxSectorSize) return false;
  // The bytes past the sector stay zero from construction; a read replaces the rest.
  if (!ReadSectors(sector, 1, cache.Data.data(), true)) {
    std::fill(cache.Data.begin(), cache.Data.end(), 0);
    return false;
  }
  cache.Valid = true;
  cache.Tag = sector;
  return true;
}

uint32_t TFATdrive::GetFAT(uint32_t n, uint32_t copy) {
  uint32_t value = 0;
  return ReadFATEntry(n, copy, value) ? value : 0;
}

bool TFATdrive::ReadFATEntry(uint32_t n, uint32_t copy, uint32_t& value) {
  value = 0;
  if (n < 2 || n - 2 >= ClusterCount) {
    LogMessage("GetFAT error, wrong parameter: N " + std::to_string(n) + " (valid range is 2-" +
                   std::to_string(static_cast<uint64_t>(ClusterCount) + 1) + ")",
               3);
    return false;
  }
  if (BytesPerSector == 0 || FATType == kFATNone) return false;
  uint64_t offset = 0;
  switch (FATType) {
    case kFAT12: offset = n + n / 2; break;
    case kFAT16: offset = static_cast<uint64_t>(n) * 2; break;
    default: offset = static_cast<uint64_t>(n) * 4; break;
  }
  const uint64_t sector64 = ReservedSectors +
                            static_cast<uint64_t>(copy) * static_cast<uint32_t>(SectorsPerFAT) +
                            offset / BytesPerSector;
  if (sector64 >= UINT32_MAX) return false;
  const auto sector = static_cast<uint32_t>(sector64);
  if (!LoadSector(FATBuffer, sector)) return false;
  const auto p = static_cast<uint32_t>(offset % BytesPerSector);
  const std::span<const uint8_t> data(FATBuffer.Data.data(), BytesPerSector);
  switch (FATType) {
    case kFAT12: {
      uint8_t high = 0;
      if (p == BytesPerSector - 1u) {
        // The entry straddles two FAT sectors; its high byte lies in the next one.
        std::fill(FATSpill.begin(), FATSpill.end(), 0);
        if (!ReadSectors(sector + 1, 1, FATSpill.data(), true)) return false;
        high = FATSpill[0];
      } else {
        high = data[p + 1];
      }
      const uint32_t word = data[p] | (static_cast<uint32_t>(high) << 8);
      value = (n & 1) ? (word >> 4) : (word & 0x0FFF);
      break;
    }
    case kFAT16: value = LoadLE16(data, p); break;
    default: value = LoadLE32(data, p) & 0x0FFFFFFF; break;
  }
  return true;
}

// Range test of a chain cluster; cluster 0 is the fixed area.
bool TFATdrive::CheckCluster(uint32_t cluster, const char* op) {
  if (cluster == 0 || IsValidCluster(cluster)) return true;
  LogWrongParameter(op, cluster, ClusterCount + 1);
  return false;
}

// Moves a chain walk to its next cluster; false ends the walk.
void TFATdrive::ReportWalkDamage(const TWalkPos& pos, uint32_t cluster, const char* cause) {
  if (!pos.Report) return;
  TFailure failure;
  failure.Kind = TFailureKind::Corrupt;
  failure.Cluster = cluster;
  failure.Cause = cause;
  RecordFailure(std::move(failure));
}

bool TFATdrive::StepCluster(TWalkPos& pos, const char* op) {
  // A chain never has more links than the volume has clusters: a loop ends here.
  if (++pos.Steps > ClusterCount) {
    ReportWalkDamage(pos, pos.Cluster, "folder's cluster chain loops");
    return false;
  }
  uint32_t next = 0;
  if (FATCopy >= 1) {
    if (!ReadFATEntry(pos.Cluster, FATCopy - 1u, next)) return false;
    if (IsEndOfChain(next)) return false;
    // A free, reserved or bad entry inside a chain: the chain is broken here.
    if (next < 2 || ClassifyFATEntry(FATType, next) != kFATLink) {
      ReportWalkDamage(pos, pos.Cluster, "folder's cluster chain is broken (a free, bad or reserved link)");
      return false;
    }
  } else {
    next = pos.Cluster + 1;
    if (IsEndOfChain(next)) return false;
  }
  if (!CheckCluster(next, op)) {
    if (FATCopy >= 1) ReportWalkDamage(pos, pos.Cluster, "folder's cluster chain leaves the volume");
    return false;
  }
  if (pos.Visited != nullptr) {
    if (pos.Visited->empty()) pos.Visited->insert(pos.Cluster);
    if (!pos.Visited->insert(next).second) {
      ReportWalkDamage(pos, pos.Cluster, "folder's cluster chain loops");
      return false;
    }
  }
  pos.Cluster = next;
  pos.Index = 0;
  return true;
}

uint32_t TFATdrive::FixedAreaEnd(int32_t sector) const {
  const auto s = static_cast<uint32_t>(sector);
  const uint32_t rootStart = static_cast<uint32_t>(RootDirSector);
  if (FATType != kFAT32 && RootDirSectors > 0 && s >= rootStart && s - rootStart < RootDirSectors)
    return rootStart + RootDirSectors;
  return TotalSectors;
}

bool TFATdrive::ReadDataSec(TWalkPos& pos, std::span<uint8_t> buffer) {
  if (!CheckCluster(pos.Cluster, "ReadDataSec")) {
    ReportWalkDamage(pos, pos.Cluster, "folder's first cluster lies outside the volume");
    return false;
  }
  if (BytesPerSector == 0 || SectorsPerCluster == 0 || buffer.size() < BytesPerSector) return false;
  uint32_t sector = 0;
  if (pos.Cluster == 0) {
    if (pos.FixedSector < 0) return false;
    if (pos.FixedEnd == 0) pos.FixedEnd = FixedAreaEnd(pos.FixedSector);
    if (pos.Index > 0) {
      if (static_cast<uint32_t>(pos.FixedSector) + 1 >= pos.FixedEnd) return false;
      pos.Index = 0;
      ++pos.FixedSector;
    }
    sector = static_cast<uint32_t>(pos.FixedSector);
    if (sector >= pos.FixedEnd) return false;
  } else {
    if (pos.Index >= SectorsPerCluster && !StepCluster(pos, "ReadDataSec")) return false;
    sector = ClusterToSector(pos.Cluster) + pos.Index;
  }
  if (!LoadSector(RecordBuffer, sector)) return false;
  std::memcpy(buffer.data(), RecordBuffer.Data.data(), BytesPerSector);
  ++pos.Index;
  return true;
}

bool TFATdrive::GetNextRecord(TWalkPos& pos, TDirRecord& record) {
  if (!CheckCluster(pos.Cluster, "GetNextRecord")) {
    ReportWalkDamage(pos, pos.Cluster, "folder's first cluster lies outside the volume");
    return false;
  }
  if (BytesPerSector < 32 || SectorsPerCluster == 0) return false;
  const uint32_t perSector = BytesPerSector / 32u;
  uint32_t sector = 0;
  if (pos.Cluster == 0) {
    if (pos.FixedSector < 0) return false;
    if (pos.FixedEnd == 0) pos.FixedEnd = FixedAreaEnd(pos.FixedSector);
    if (pos.Index >= perSector) {
      if (static_cast<uint32_t>(pos.FixedSector) + 1 >= pos.FixedEnd) return false;
      pos.Index = 0;
      ++pos.FixedSector;
    }
    sector = static_cast<uint32_t>(pos.FixedSector);
    if (sector >= pos.FixedEnd) return false;
  } else {
    if (pos.Index >= BytesPerCluster / 32u && !StepCluster(pos, "GetNextRecord")) return false;
    sector = ClusterToSector(pos.Cluster) + (pos.Index * 32u) / BytesPerSector;
  }
  if (!LoadSector(RecordBuffer, sector)) return false;
  std::memcpy(record.data(), RecordBuffer.Data.data() + (pos.Index % perSector) * 32u, 32);
  ++pos.Index;
  ++pos.Records;
  return true;
}

TClusterMap& TFATdrive::ClusterMap(uint32_t copyIndex) {
  if (ClusterMaps.size() <= copyIndex) ClusterMaps.resize(copyIndex + 1);
  if (!ClusterMaps[copyIndex]) ClusterMaps[copyIndex] = std::make_unique<TClusterMap>(*this, copyIndex);
  return *ClusterMaps[copyIndex];
}

bool TFATdrive::FATLooksEmpty() {
  if (BytesPerSector == 0 || SectorsPerFAT <= 0 || ClusterCount == 0) return false;
  const uint32_t width = FATType == kFAT12 ? 3 : FATType == kFAT16 ? 4 : 8;  // half-bytes
  const uint64_t fatBytes = static_cast<uint64_t>(static_cast<uint32_t>(SectorsPerFAT)) * BytesPerSector;
  // Every entry of the FAT, up to a bound that keeps the opening of a huge volume
  // quick; a used FAT shows a link within its first sectors.
  constexpr uint64_t kMaxTestedBytes = 16u << 20;
  const uint64_t entryBytes = (static_cast<uint64_t>(ClusterCount) + 2) * width / 2 + 1;
  const uint64_t bytes = std::min({fatBytes, entryBytes, kMaxTestedBytes});
  const auto sectors = static_cast<uint32_t>((bytes + BytesPerSector - 1) / BytesPerSector);
  // A FAT12 FAT (at most about 6 KiB) is one piece, so no entry straddles two.
  constexpr uint32_t kChunk = 64;
  // Sized by the largest sector a device has: a boot sector may claim smaller ones.
  std::vector<uint8_t> buffer(static_cast<size_t>(kChunk) * kMaxSectorSize + 2, 0);
  for (uint32_t s = 0; s < sectors; s += kChunk) {
    const uint32_t count = std::min(kChunk, sectors - s);
    // A read error proves nothing about the FAT: it is not empty.
    if (!ReadSectors(ReservedSectors + s, static_cast<uint16_t>(count), buffer.data(), false)) return false;
    const uint64_t from = static_cast<uint64_t>(s) * BytesPerSector;
    const uint64_t to = from + static_cast<uint64_t>(count) * BytesPerSector;
    uint64_t n = std::max<uint64_t>(2, (from * 2 + width - 1) / width);
    for (; n <= static_cast<uint64_t>(ClusterCount) + 1; ++n) {
      const uint64_t at = n * width / 2;
      if (at + (width + 1) / 2 > to) break;
      const size_t p = static_cast<size_t>(at - from);
      uint32_t value = 0;
      if (FATType == kFAT12) {
        const uint32_t word = buffer[p] | (static_cast<uint32_t>(buffer[p + 1]) << 8);
        value = (n & 1) ? (word >> 4) : (word & 0x0FFF);
      } else if (FATType == kFAT16) {
        value = LoadLE16(std::span<const uint8_t>(buffer), p);
      } else {
        value = LoadLE32(std::span<const uint8_t>(buffer), p) & 0x0FFFFFFF;
      }
      if (value != RootCluster && ClassifyFATEntry(FATType, value) == kFATLink) return false;
    }
  }
  return true;
}

}  // namespace pelmore
