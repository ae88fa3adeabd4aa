// The directory tests of the lost-data search that read a volume.
#include <algorithm>
#include <string>
#include <vector>

#include "fatfs/diskfs.h"
#include "recovery/analyser.h"
#include "recovery/filedet.h"

namespace pelmore {

// Calls the free function of the same name; the pelmore:: qualification is needed because an
// unqualified call inside this member would find the member itself and recurse.
bool TFATAnalyser::StartsSubdirectory(TFATdrive& drive, uint32_t cluster, uint32_t sector) {
  return pelmore::StartsSubdirectory(drive, cluster, sector);
}

bool TFATAnalyser::IsEmptyDirectory(TFATdrive& drive, uint32_t cluster, uint32_t sector) {
  TWalkPos pos = drive.StartOfFolder(cluster, static_cast<int32_t>(sector));
  TDirRecord record{};
  // Entries start behind "." and "..".
  if (!drive.GetNextRecord(pos, record) || !drive.GetNextRecord(pos, record)) return true;
  // Two records were read past, so the folder counts as empty exactly when GetNextEntry finds no
  // further entry from there.
  std::string name;
  return !drive.GetNextEntry(pos, name, record, false);
}

bool TFATAnalyser::IsDirectorySector(TFATdrive& drive, uint32_t cluster, uint32_t sector) {
  const uint32_t bytes = drive.BytesPerSector;
  // Sector sizes outside 512..kMaxSectorSize are refused before the buffer is used; the
  // thread_local buffer only grows, so later calls reuse it without reallocating.
  if (bytes < 512 || bytes > kMaxSectorSize) return false;
  static thread_local std::vector<uint8_t> buffer;
  if (buffer.size() < bytes) buffer.resize(bytes);
  TWalkPos pos = drive.StartOfFolder(cluster, static_cast<int32_t>(sector));
  if (!drive.ReadDataSec(pos, std::span<uint8_t>(buffer.data(), bytes))) return false;
  // Only the first 512 bytes are tested even on larger sectors: 16 records of 32 bytes fill
  // exactly 512.
  return LooksLikeDirectory(buffer.data(), 512, drive.DataSectors, drive.ClusterCount);
}

bool TFATAnalyser::IsRootCluster(TFATdrive& drive, uint32_t cluster, uint32_t sector) {
  TWalkPos pos = drive.StartOfFolder(cluster, static_cast<int32_t>(sector));
  // The records of one cluster (sectors per cluster x 16 with 512-byte sectors).
  const uint32_t records = drive.BytesPerCluster / 32;
  uint32_t labels = 0;
  TDirRecord r{};
  // With 4 sectors of 512 bytes per cluster this reads 2048 / 32 = 64 records; a failed read ends
  // the loop early, and only what was read counts.
  for (uint32_t k = 0; k < records; ++k) {
    if (!drive.GetNextRecord(pos, r)) break;
    const uint8_t attributes = r[0x0B];
    const bool noCluster = r[0x14] == 0 && r[0x15] == 0 && r[0x1A] == 0 && r[0x1B] == 0;
    // A label here has the volume bit without being a long-name record, zero in both cluster words
    // (0x14 and 0x1A), and bit 0x40 set in its first byte; a second such record rejects the
    // cluster at once.
    if (attributes != kAttrLongName && (attributes & kAttrVolume) && noCluster && (r[0] & 0x40)) {
      if (++labels > 1) return false;
    }
  }
  return labels == 1;
}

bool TFATAnalyser::DetectLostFile(TFATdrive& drive, uint32_t cluster, std::string& typeName,
                                  uint8_t& matchKind) {
  // The guard keeps bytes from being zero and the cluster inside the volume before any read.
  if (!drive.IsValidCluster(cluster) || drive.SectorsPerCluster == 0 || drive.BytesPerSector == 0) {
    return false;
  }
  // One buffer for the whole scan: this runs once per free cluster.
  static thread_local std::vector<uint8_t> buffer;
  // For example, 8 sectors of 512 bytes give a 4096-byte read.
  const size_t bytes = static_cast<size_t>(drive.SectorsPerCluster) * drive.BytesPerSector;
  if (buffer.size() < bytes) buffer.resize(bytes);
  const uint8_t* data =
      drive.ReadSectorsView(drive.ClusterToSector(cluster), drive.SectorsPerCluster, buffer.data(), true);
  // The view may point elsewhere than buffer; null means the read failed, and the cluster is then
  // not detected.
  return data != nullptr && DetectFileType(data, static_cast<uint32_t>(bytes), typeName, matchKind);
}

}  // namespace pelmore
