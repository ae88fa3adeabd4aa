// The FAT12/16/32 implementation of the file-system model: the volume and its
// boot sector, the FAT table and chain readers, directory reading, and file
// content. The code is split by concern: bootsector.cpp, fattable.cpp,
// directory.cpp, names.cpp, content.cpp, fatviews.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "fatfs/analyserbase.h"
#include "fatfs/clusterorder.h"
#include "fatfs/model.h"

namespace pelmore {

class TFATDirectory;
class TFATFile;

// FAT types.
inline constexpr uint8_t kFATNone = 0;
inline constexpr uint8_t kFAT12 = 1;
inline constexpr uint8_t kFAT16 = 2;
inline constexpr uint8_t kFAT32 = 3;

// Kinds of a FAT entry (single bits).
inline constexpr uint8_t kFATLink = 1;
inline constexpr uint8_t kFATFree = 2;
inline constexpr uint8_t kFATBad = 4;
inline constexpr uint8_t kFATEnd = 8;

// Largest sector size the reader handles.
inline constexpr uint32_t kMaxSectorSize = 4096;
// Size of the copy of the boot sector a volume keeps.
inline constexpr size_t kBootRecordSize = 90;
// A FAT directory holds at most this many 32-byte records.
inline constexpr uint32_t kMaxDirectoryRecords = 65536;

// Attribute bits of a directory entry.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrVolume = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;
inline constexpr uint8_t kAttrLongName = 0x0F;

using TDirRecord = std::array<uint8_t, 32>;

// Kind code of an entry value for a FAT type (kFATFree, kFATLink, kFATBad, kFATEnd).
uint8_t ClassifyFATEntry(uint8_t fatType, uint32_t value);

// Position of a sequential reader of a chain or of the fixed area, owned by the
// caller. Start with {first cluster, 0, 0} for a chain, {0, first sector, 0}
// for the fixed area; StartOfFolder gives the position of a folder.
struct TWalkPos {
  uint32_t Cluster = 0;     // 0: the fixed area, addressed by FixedSector
  int32_t FixedSector = 0;  // current volume-relative sector when Cluster is 0
  uint16_t Index = 0;       // sectors (ReadDataSec) or records (GetNextRecord) delivered here
  uint32_t Steps = 0;       // clusters stepped so far; a walk ends after ClusterCount steps
  uint32_t Records = 0;     // records delivered by GetNextRecord in this walk
  uint32_t FixedEnd = 0;    // first sector past the fixed area (set on first use)
  bool Report = false;      // damage met on the way is recorded (a live folder's listing)
  // Clusters walked so far, when the walk keeps them: a loop then ends the walk
  // where it closes, before any record is delivered twice.
  std::unordered_set<uint32_t>* Visited = nullptr;
};

// Read position of a file's content. The clusters come from Run (made on the
// first read for the FAT choice given there; see clusterorder.h).
struct ContentCursor {
  uint32_t FirstCluster = 0;
  uint32_t Cluster = 0;  // cluster holding the byte at Offset
  uint32_t Offset = 0;   // content bytes before the next byte to deliver
  uint32_t Size = 0;
  bool Deleted = false;  // a deleted or lost entry: clusters in use now are not its own
  std::shared_ptr<TClusterRun> Run;
};

// One sector of a volume and the sector it holds. A failed read never sets the tag.
struct TSectorCache {
  std::vector<uint8_t> Data = std::vector<uint8_t>(kMaxSectorSize);
  bool Valid = false;
  uint32_t Tag = 0;
  void Invalidate() { Valid = false; }
  bool Holds(uint32_t sector) const { return Valid && Tag == sector; }
};

class TFATdrive : public TCustomDrive {
 public:
  TFATdrive();   // slot 0
  ~TFATdrive() override;

  // Volume-relative read through the device.
  bool ReadSectors(uint32_t sector, uint16_t count, void* buffer, bool promptOnError) override;  // slot 1
  // As ReadSectors, without the copy when the device's read-ahead cache holds the
  // sectors (see TDevice::ReadSectorsView); nullptr when nothing could be read.
  const uint8_t* ReadSectorsView(uint32_t sector, uint16_t count, uint8_t* scratch, bool promptOnError);
  // Bytes of one sector as the device delivers them (a read of n sectors fills n
  // times this); 512 for a volume without a device.
  virtual uint32_t DeviceSectorBytes() const;
  // Reads and interprets the boot sector, creates the special folders.
  bool Open(bool quiet) override;                                                              // slot 2
  void FindLostData(TStatusDialog* progress) override;                                          // slot 3
  void BuildTree(TTreeView& tree) override;                                                     // slot 4
  void SetupColumns(TListView& list) override;                                                  // slot 5
  bool FindByName() override;                                                                   // slot 6
  void SaveItems(TListView& list) override;                                                     // slot 7

  // Derives every geometry field from a boot record (at least 90 bytes).
  bool ParseBootSector(std::span<const uint8_t> bootRecord, bool quiet);
  void CreateSpecialFolders();

  // FAT table and chains.
  uint32_t GetFAT(uint32_t n, uint32_t copy);
  // The same; false when the entry could not be read (GetFAT then gives 0, "free").
  bool ReadFATEntry(uint32_t n, uint32_t copy, uint32_t& value);
  bool IsEndOfChain(uint32_t value) const;
  uint32_t ClusterToSector(uint32_t cluster) const;
  // True for a cluster number that names a data cluster (2 .. ClusterCount + 1).
  bool IsValidCluster(uint32_t cluster) const { return cluster >= 2 && cluster - 2 < ClusterCount; }
  // Delivers the next sector (BytesPerSector bytes) of the walk into buffer.
  bool ReadDataSec(TWalkPos& pos, std::span<uint8_t> buffer);
  // Delivers the next 32-byte record of the walk.
  bool GetNextRecord(TWalkPos& pos, TDirRecord& record);

  // Directory reading: the next entry of a folder walk, its short entry in
  // record and its display name (UTF-8; a deleted short name keeps 0xE5) in name.
  bool GetNextEntry(TWalkPos& pos, std::string& name, TDirRecord& record, bool includeDeleted);
  // Joins the long name that starts with the record in hand; on success record
  // holds the short entry that followed it.
  bool ReadLongName(TWalkPos& pos, std::string& name, TDirRecord& record);
  // The walk position of a folder's first record.
  TWalkPos StartOfFolder(uint32_t firstCluster, int32_t firstSector) const;
  // "good", "poor" or "overwritten" for a deleted file, from the first FAT copy:
  // good when its first cluster is free or starts a chain of exactly its size.
  uint8_t DeletedCondition(uint32_t firstCluster, uint32_t size = 0);
  // The code page of this volume's short names: the setting, unless the volume's
  // long names agree with their short aliases only in another one (logged).
  uint32_t ShortNameCodePage();
  // Whether the chain from firstCluster in FAT copy `copy` (0-based) has exactly
  // the clusters that size needs and then an end mark.
  bool OwnChainIntact(uint32_t firstCluster, uint32_t size, uint32_t copy);
  // The free clusters of FAT copy copyIndex (0-based) and the clusters inferred
  // for the volume's deleted entries; built on first use.
  TClusterMap& ClusterMap(uint32_t copyIndex);
  // Whether FAT copy 1 holds no link at all (a quick-formatted volume); a FAT
  // that cannot be read is never called empty.
  bool FATLooksEmpty();

  // Content reader. deleted: the entry is deleted or lost (see ContentCursor).
  bool OpenContent(uint32_t firstCluster, uint32_t size, ContentCursor& cursor, bool deleted = false);
  bool ReadContent(ContentCursor& cursor, uint32_t count, void* buffer, uint8_t fatChoice,
                   uint32_t& delivered);
  bool SeekContent(ContentCursor& cursor, uint32_t position, uint8_t fatChoice);
  void CloseContent(ContentCursor& cursor);

  // Geometry (volume-relative sectors).
  uint8_t FATCopy = 0;          // chain choice for directory reading: 0 consecutive, k FAT copy k
  uint8_t SkipBadClusters = 0;
  std::array<uint8_t, kBootRecordSize> BootRecord{};
  uint8_t FATType = kFATNone;
  uint32_t TotalSectors = 0;
  uint32_t BytesPerCluster = 0;  // wide enough for 65536-byte clusters
  uint32_t RootCluster = 0;
  uint16_t RootDirSectors = 0;
  int32_t RootDirSector = 0;
  int32_t SectorsPerFAT = 0;
  uint32_t FATAreaSectors = 0;
  uint32_t FirstDataSector = 0;
  uint32_t DataSectors = 0;
  uint32_t ClusterCount = 0;
  // Raw fields of the boot record, kept for the readers.
  uint16_t BytesPerSector = 0;
  uint8_t SectorsPerCluster = 0;
  uint16_t ReservedSectors = 0;
  uint8_t NumberOfFATs = 0;

  // The recovery layer's analyser of this volume, created there on first use.
  std::unique_ptr<TAnalyserBase> Analyser;

  // Sector caches of the readers.
  TSectorCache FATBuffer;
  std::vector<uint8_t> FATSpill = std::vector<uint8_t>(kMaxSectorSize);
  TSectorCache RecordBuffer;
  TSectorCache ContentBuffer;
  std::vector<std::unique_ptr<TClusterMap>> ClusterMaps;
  uint32_t CodePage = 0;  // 0: the setting's
  bool CodePageChecked = false;

 private:
  bool ParseFields(std::span<const uint8_t> b, bool quiet);
  bool LoadSector(TSectorCache& cache, uint32_t sector);
  bool StepCluster(TWalkPos& pos, const char* op);
  // Records damage met by a walk that reports it (TWalkPos::Report).
  void ReportWalkDamage(const TWalkPos& pos, uint32_t cluster, const char* cause);
  bool CheckCluster(uint32_t cluster, const char* op);
  uint32_t FixedAreaEnd(int32_t sector) const;
  void ChooseCodePage();
};

class TFATDirectory : public TCustomDirectory {
 public:
  uint32_t FirstCluster = 0;  // 0: the folder lies in the fixed area
  int32_t FirstSector = 0;    // volume-relative first sector when FirstCluster is 0
  uint16_t Time = 0;
  uint16_t Date = 0;

  void AssignTo(TCustomDirectory& destination) const override;                      // slot 1
  std::string GetPath(const TCustomDirectory* stopAt) const override;               // slot 3
  bool Rename(const std::string& newName) override;                                  // slot 4
  void ExpandNode(TTreeView& tree, TTreeNode* node, bool deletedView) override;      // slot 5
  void FillListItem(TListItem& item) override;                                      // slot 6
  void FillListView(TListView& list, bool deletedView) override;                    // slot 7
  int CompareItems(const TListItem& a, const TListItem& b, int column) override;    // slot 8
  bool HasSubdirectories() override;                                                // slot 9
  // Walks the entries (and, when recursive, the folders below); callback false stops.
  using TEntryCallback = bool (*)(TFSObject* entry, void* userData);
  virtual bool ForEachEntry(TEntryCallback callback, bool deletedView, bool deletedOnly,
                            bool recursive, void* userData);                       // slot 10

  // Creates Items and fills it from the disk.
  void ReadEntries(bool includeDeleted, bool deletedOnly);
  // Reads the disk until a sub-folder entry turns up.
  bool HasSubfolders(bool includeDeleted);

  TFATdrive* FATDrive() const;

 private:
  bool ForEachEntryOnPath(TEntryCallback callback, bool deletedView, bool deletedOnly,
                          bool recursive, void* userData, std::unordered_set<uint64_t>& entered,
                          size_t depth);
};

class TFATFile : public TCustomFile {
 public:
  uint8_t Attributes = 0;
  uint32_t FirstCluster = 0;
  uint16_t Time = 0;
  uint16_t Date = 0;
  // Creation stamp of the record (date, time, hundredths), 0 when it has none:
  // tells which of two deleted files was written over the other.
  uint64_t Created = 0;

  void AssignTo(TCustomFile& destination) const override;                           // slot 0
  bool Rename(const std::string& newName) override;                                  // slot 1
  std::string GetPath(const TCustomDirectory* stopAt) const override;               // slot 2
  void FillListItem(TListItem& item) override;                                      // slot 3
  // Copies the content to destinationFolder + the saved name (the recovery layer).
  virtual bool SaveContent(const std::string& destinationFolder, uint8_t fatChoice,
                           TStatusDialog* dialog);                                  // slot 4

  TFATdrive* FATDrive() const;
};

// Read-only stream over a file's content for the viewers.
class TFATStream {
 public:
  // deleted: a deleted or lost entry (see ContentCursor).
  TFATStream(TFATdrive& drive, uint32_t firstCluster, uint32_t size, uint8_t fatChoice,
             bool deleted = false);
  ~TFATStream();
  TFATStream(const TFATStream&) = delete;
  TFATStream& operator=(const TFATStream&) = delete;

  // Bytes delivered, 0 when the content reader fails.
  int32_t Read(void* buffer, int32_t count);
  // origin 0: from the start, 1: from Position, 2: from Size. Returns the new
  // Position, also when the cursor could not move there. 64-bit, so that the
  // second half of a file of up to 4 GiB is reachable.
  int64_t Seek(int64_t offset, int origin);
  // Writing is not supported; always 0.
  int32_t Write(const void* buffer, int32_t count);
  // The stream's size, found as a stream base class does: seek to the end and back.
  int64_t GetSize();

  int64_t Position = 0;
  uint32_t Size = 0;
  uint32_t FirstCluster = 0;
  TFATdrive* Drive = nullptr;
  uint8_t FATChoice = 0;
  ContentCursor Cursor;
};

// The name with its deleted-entry marker (the first byte 0xE5 that does not
// begin a UTF-8 character) replaced by the replacement text of the settings.
std::string FixDeletedName(const std::string& name);

// The display name of a short entry: blanks dropped, the case bits of byte
// 0x0C honoured, bytes above 0x7F through the OEM code page; a leading 0xE5
// (deleted marker) is kept as the raw byte and a leading 0x05 stands for 0xE5.
std::string ShortEntryName(const TDirRecord& record);

// The same with the bytes read in codePage (0: the code page of the settings);
// double-byte code pages (932, 936, 949, 950) decode whole characters.
std::string ShortEntryName(const TDirRecord& record, uint32_t codePage);

// Bytes above 0x7F through the OEM code page of the settings, as UTF-8.
std::string OemToUtf8(std::string_view bytes);
std::string OemToUtf8(std::string_view bytes, uint32_t codePage);
// Whether short names can be read in this code page.
bool IsKnownCodePage(uint32_t codePage);
// UTF-16 code units (up to a 0 unit) as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::span<const uint16_t> units);

// The order of two texts of a FAT folder's list column, folders apart (they
// come first): sizes and clusters as numbers, dates by day, the other columns
// by CompareNames. TFATDirectory::CompareItems is this after folders first.
int CompareColumnTexts(const std::string& a, const std::string& b, int column);

// The first cluster of a directory record (high word × 65536 + low word).
uint32_t RecordCluster(const TDirRecord& record);

// Whether the first two records at (cluster, sector) are the folder entries "." and "..".
bool StartsSubdirectory(TFATdrive& drive, uint32_t cluster, uint32_t sector);

// Hooks through which the recovery layer implements the operations it owns.
struct TFATRecoveryHooks {
  std::function<void(TFATdrive&, TStatusDialog*)> FindLostData;
  std::function<bool(TFATdrive&)> FindByName;
  std::function<void(TFATdrive&, TListView&)> SaveItems;
  std::function<bool(TFATFile&, const std::string&, uint8_t, TStatusDialog*)> SaveContent;
};
void SetFATRecoveryHooks(TFATRecoveryHooks hooks);

// Makes the drive list create TFATdrive volumes.
void InstallFATVolumes();

}  // namespace pelmore
