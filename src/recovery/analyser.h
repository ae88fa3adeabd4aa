// TFATAnalyser: rebuilds FAT volumes whose boot sector is gone, from the sectors
// that follow it in disk order (FAT starts, FAT copies, sub-directory starts and a
// root directory with one volume label), and owns the directory tests of the
// lost-data search.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fatfs/analyserbase.h"
#include "storage/lostdrives.h"

namespace pelmore {

class TDevice;
class TDriveList;
class TFATdrive;

class TFATAnalyser : public TAnalyserBase, public TLostDriveAnalyser {
 public:
  // drives: where rebuilt volumes are appended; may be null for an analyser that
  // only serves a volume's directory tests.
  explicit TFATAnalyser(TDriveList* drives = nullptr);
  ~TFATAnalyser() override;

  // --- the lost-drive search port ---
  void BeginScan(TDevice& device) override;
  bool IsBootSector(const uint8_t* sector, uint32_t bytes) override;
  bool AnalyseSector(TDevice& device, uint32_t sector, uint16_t bytesPerSector,
                     const uint8_t* data) override;
  void EndScan() override;
  // A new candidate region: what was gathered belongs to another volume.
  void BeginRegion() override;
  void HintVolumeStart(uint32_t sector) override;
  // Every field but Device and SavedFATSector back to 0 / false.
  void Reset();

  // --- buffer tests (one sector's data and its length) ---
  // FAT32, FAT16, FAT12 in this order; type 1..3 and whether the sector starts a FAT.
  static bool IsFATSector(const uint8_t* buffer, uint32_t length, uint8_t& type, bool& start);
  static bool IsFATStart(const uint8_t* buffer, uint32_t length, uint8_t type);
  // 0 when the entry does not lie wholly inside the buffer.
  static uint32_t GetBufferFATEntry(const uint8_t* buffer, uint32_t length, uint32_t index,
                                    uint8_t type);
  static bool GetBufferRecord(const uint8_t* buffer, uint32_t length, uint8_t record[32],
                              uint32_t& index);
  static bool BufferStartsSubdirectory(const uint8_t* buffer, uint32_t length, uint32_t& cluster);
  static bool IsRootBuffer(const uint8_t* buffer, uint32_t length);
  // A completely filled directory sector: its first 16 records pass the record tests.
  static bool LooksLikeDirectory(const uint8_t* buffer, uint32_t length, uint32_t dataSectors,
                                 uint32_t clusterCount);
  // The 90-byte boot record of a rebuilt volume, from the fields below.
  void BuildBootRecord(uint8_t record[90], bool removable) const;

  // --- directory tests of the lost-data search (on a volume) ---
  bool StartsSubdirectory(TFATdrive& drive, uint32_t cluster, uint32_t sector);
  bool IsEmptyDirectory(TFATdrive& drive, uint32_t cluster, uint32_t sector);
  bool IsDirectorySector(TFATdrive& drive, uint32_t cluster, uint32_t sector);
  bool IsRootCluster(TFATdrive& drive, uint32_t cluster, uint32_t sector);
  bool DetectLostFile(TFATdrive& drive, uint32_t cluster, std::string& typeName,
                      uint8_t& matchKind);

  // --- state of a scan (absolute device sectors) ---
  TDriveList* Drives = nullptr;
  TDevice* Device = nullptr;
  std::vector<uint8_t> SavedFATSector;
  uint32_t FATStart = 0;
  uint32_t FATEnd = 0;
  uint8_t FATCount = 0;
  uint32_t FATSectors = 0;
  uint8_t FATType = 0;
  bool FATFound = false;
  bool SubdirFound = false;
  bool RootFound = false;
  uint16_t SectorsPerCluster = 0;
  uint32_t ClusterEstimate = 0;
  uint32_t FirstSubdirCluster = 0;
  uint32_t FirstSubdirSector = 0;
  uint32_t DataStart = 0;
  uint8_t DirRun = 0;
  uint32_t RootSector = 0;
  uint32_t RootCluster = 0;
  uint8_t RootRun = 0;
  uint16_t BytesPerSector = 512;  // of the device being scanned
  uint32_t RebuiltCount = 0;      // volumes rebuilt since BeginScan
  // First sector analysed in the current region; a rebuilt volume starts no earlier.
  uint32_t RegionStart = 0;
  bool RegionOpen = false;
  bool RegionBounded = false;  // the region begins where a known volume ends
  // Starts of listed volumes whose boot sector is gone (see HintVolumeStart).
  std::vector<uint32_t> StartHints;
  // Sectors before the first FAT in the rebuilt boot record: 1, or more when a
  // listed start lies a few sectors before the FAT.
  uint16_t ReservedSectors = 1;

 private:
  bool Rebuild(TDevice& device);
  void MakeClusterEstimate();
  void DeriveClusterSize(uint32_t sector, uint32_t cluster);
  // FAT12/16: sectors between the last FAT and cluster 2 (the fixed root area).
  uint32_t RootAreaSectors() const;
};

// The analyser a volume keeps for its directory tests, created on first use.
TFATAnalyser& AnalyserOf(TFATdrive& drive);

}  // namespace pelmore
