// The sector tests of TFATAnalyser and the step of the reconstruction that runs
// for every sector the lost-drive search reads. The rebuilt volume itself is made
// in analyser_rebuild.cpp.
#include "recovery/analyser.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <string_view>

#include "foundation/debuglog.h"
#include "foundation/helpers.h"
#include "recovery/fatbound.h"
#include "storage/device.h"

namespace pelmore {

namespace {

constexpr uint8_t kTypeFAT12 = 1;
constexpr uint8_t kTypeFAT16 = 2;
constexpr uint8_t kTypeFAT32 = 3;

// First value that is no link (bad marks, then end marks from here + 7 on).
inline uint32_t BadStart(uint8_t type) {
  switch (type) {
    case kTypeFAT12: return 0xFF1;
    case kTypeFAT16: return 0xFFF1;
    default: return 0x0FFFFFF1;
  }
}

uint32_t GetBufferFATEntryImpl(const uint8_t* buffer, uint32_t length, uint32_t index,
                               uint8_t type);

// The per-sector kernels in use, chosen once.
inline const fatbound::TKernels& Kernels() {
  static const fatbound::TKernels& k = fatbound::Active();
  return k;
}

inline bool IsZeroSector(const uint8_t* b, uint32_t length) { return Kernels().IsZero(b, length); }

inline uint32_t EntryCount(uint32_t length, uint8_t type) {
  switch (type) {
    case kTypeFAT32: return length / 4;
    case kTypeFAT16: return length / 2;
    case kTypeFAT12: return static_cast<uint32_t>(uint64_t{length} * 2 / 3);
    default: return 0;
  }
}



bool IsMediaDescriptor(uint32_t m) { return m == 0xF0 || (m >= 0xF8 && m <= 0xFE); }

// Bytes a short name never holds: control bytes and the reserved characters. A
// table, so that the eleven name bytes are tested without a branch each (the
// lost-drive search asks this of every sector it reads).
struct TNameByteTable {
  bool Bad[256];
  constexpr TNameByteTable() : Bad() {
    for (int c = 0; c < 0x20; ++c) Bad[c] = true;
    for (char c : std::string_view("\"*+,./:;<=>?[\\]|")) Bad[static_cast<uint8_t>(c)] = true;
  }
};
constexpr TNameByteTable kNameBytes;

bool ValidTime(uint16_t t) {
  return t == 0 || ((t & 0x1F) <= 29 && ((t >> 5) & 0x3F) <= 59 && (t >> 11) <= 23);
}

bool ValidDate(uint16_t d) {
  if (d == 0) return true;
  const unsigned day = d & 0x1F, month = (d >> 5) & 0x0F;
  return day >= 1 && month >= 1 && month <= 12;
}

// True when the short name of a record, formed as the directory reader forms it
// (blanks dropped, a dot before a non-empty extension), is `want`.
bool ShortNameIs(const uint8_t* rec, std::string_view want) {
  char name[12];
  size_t n = 0;
  for (int i = 0; i < 8; ++i)
    if (rec[i] != ' ') name[n++] = static_cast<char>(rec[i]);
  bool ext = false;
  for (int i = 8; i < 11; ++i) {
    if (rec[i] == ' ') continue;
    if (!ext) name[n++] = '.';
    ext = true;
    name[n++] = static_cast<char>(rec[i]);
  }
  return std::string_view(name, n) == want;
}

// True when some link value among `links` occurs six times or more.
bool HasRepeatedLink(std::vector<uint32_t>& links) {
  if (links.size() < 6) return false;
  std::sort(links.begin(), links.end());
  for (size_t i = 5; i < links.size(); ++i)
    if (links[i] == links[i - 5]) return true;
  return false;
}

}  // namespace

TFATAnalyser::TFATAnalyser(TDriveList* drives) : Drives(drives) {}
TFATAnalyser::~TFATAnalyser() = default;

void TFATAnalyser::BeginScan(TDevice& device) {
  Device = &device;
  BytesPerSector = device.BytesPerSector;
  SavedFATSector.assign(std::max<size_t>(512, device.BytesPerSector), 0);
  RebuiltCount = 0;
  StartHints.clear();
  Reset();
  RegionOpen = false;
  RegionBounded = false;
}

void TFATAnalyser::BeginRegion() {
  Reset();
  RegionOpen = false;
  RegionBounded = true;
}

void TFATAnalyser::HintVolumeStart(uint32_t sector) { StartHints.push_back(sector); }

void TFATAnalyser::EndScan() {
  SavedFATSector.clear();
  SavedFATSector.shrink_to_fit();
}

void TFATAnalyser::Reset() {
  FATStart = 0;
  FATEnd = 0;
  FATCount = 0;
  FATSectors = 0;
  FATType = 0;
  FATFound = false;
  SubdirFound = false;
  RootFound = false;
  SectorsPerCluster = 0;
  ClusterEstimate = 0;
  FirstSubdirCluster = 0;
  FirstSubdirSector = 0;
  DataStart = 0;
  DirRun = 0;
  RootSector = 0;
  RootCluster = 0;
  RootRun = 0;
}

bool TFATAnalyser::IsBootSector(const uint8_t* sector, uint32_t bytes) {
  return LooksLikeBootSector(sector, bytes);
}

bool TFATAnalyser::IsFATStart(const uint8_t* buffer, uint32_t length, uint8_t type) {
  if (buffer == nullptr) return false;
  switch (type) {
    case kTypeFAT12: {
      if (length < 2) return false;
      const uint32_t v = LoadLE16(buffer) & 0x0FFF;
      return v >= 0xF00 && IsMediaDescriptor(v - 0xF00);
    }
    case kTypeFAT16: {
      if (length < 2) return false;
      const uint32_t v = LoadLE16(buffer);
      return v >= 0xFF00 && IsMediaDescriptor(v - 0xFF00);
    }
    case kTypeFAT32: {
      if (length < 4) return false;
      const uint32_t v = LoadLE32(buffer);
      return v >= 0x0FFFFF00 && v <= 0x0FFFFFFF && IsMediaDescriptor(v - 0x0FFFFF00);
    }
    default:
      return false;
  }
}

uint32_t TFATAnalyser::GetBufferFATEntry(const uint8_t* buffer, uint32_t length, uint32_t index,
                                         uint8_t type) {
  return GetBufferFATEntryImpl(buffer, length, index, type);
}

namespace {

uint32_t GetBufferFATEntryImpl(const uint8_t* buffer, uint32_t length, uint32_t index,
                               uint8_t type) {
  if (buffer == nullptr) return 0;
  switch (type) {
    case kTypeFAT16:
      if (index >= length / 2) return 0;
      return LoadLE16(buffer + 2 * size_t{index});
    case kTypeFAT32:
      if (index >= length / 4) return 0;
      return LoadLE32(buffer + 4 * size_t{index}) & 0x0FFFFFFF;
    case kTypeFAT12: {
      const size_t offset = size_t{index} + index / 2;
      if (length < 2 || offset > length - 2) return 0;
      const uint16_t w = LoadLE16(buffer + offset);
      return (index & 1) ? (w >> 4) : (w & 0x0FFF);
    }
    default:
      return 0;
  }
}

// The entries of one type, decoded into a local array of their natural width (the
// top four bits of FAT32 entries cleared), so the loops below run without aliasing
// the sector buffer.
template <typename T>
uint32_t DecodeEntries(const uint8_t* b, uint32_t length, uint8_t type, T* e) {
  const uint32_t n = EntryCount(length, type);
  if constexpr (sizeof(T) == 4) {
    std::memcpy(e, b, size_t{n} * 4);
    for (uint32_t j = 0; j < n; ++j) e[j] = FromLE32(e[j]) & 0x0FFFFFFF;
  } else if (type == kTypeFAT16) {
    std::memcpy(e, b, size_t{n} * 2);
    for (uint32_t j = 0; j < n; ++j) e[j] = FromLE16(e[j]);
  } else {
    uint32_t j = 0;
    for (; j + 1 < n; j += 2) {  // two entries in three bytes
      const uint8_t* p = b + size_t{j} + j / 2;
      e[j] = static_cast<T>(p[0] | ((p[1] & 0x0F) << 8));
      e[j + 1] = static_cast<T>((p[1] >> 4) | (p[2] << 4));
    }
    if (j < n) e[j] = static_cast<T>(GetBufferFATEntryImpl(b, length, j, type));
  }
  return n;
}

template <typename T>
inline T IsLink(T v, T bad) {
  return static_cast<T>(static_cast<T>(v - 1) < static_cast<T>(bad - 1));
}

// A bound on the links that continue a run: a link can only do so when it is one
// more than the entry before it, or when that entry is no link (the run then goes
// on from an earlier link, or restarts at 0 after an end mark). Without state
// carried from entry to entry this vectorises, and most sectors stop here.
template <typename T>
uint32_t RunBound(const T* e, uint32_t first, uint32_t n, T bad) {
  if (first >= n) return 0;
  T bound = IsLink(e[first], bad);
  for (uint32_t j = first + 1; j < n; ++j) {
    const T a = e[j - 1], v = e[j];
    bound = static_cast<T>(bound + (IsLink(v, bad) & static_cast<T>(!IsLink(a, bad) |
                                                                    (v == static_cast<T>(a + 1)))));
  }
  return bound;
}

// The exact count: links equal to the previous link + 1; an end mark restarts at 0.
template <typename T>
uint32_t RunCount(const T* e, uint32_t first, uint32_t n, T bad) {
  uint32_t prev = 0, run = 0;
  for (uint32_t j = first; j < n; ++j) {
    const uint32_t v = e[j];
    if (v == 0) continue;
    if (v < bad) {
      run += v == prev + 1;
      prev = v;
    } else if (v >= uint32_t{bad} + 7) {
      prev = 0;
    }
  }
  return run;
}

// One type: more than 16 links that continue a run, and no link value six times or
// more (looked for by sorting, only when the runs pass). Called only when the quick
// bound of the type (fatbound.h), taken straight from the sector bytes, is above 16:
// it counts more than the run bound above, never less, so no other type can pass.
template <typename T>
bool IsFATSectorOfType(const uint8_t* buffer, uint32_t length, uint8_t type, T* e,
                       std::vector<uint32_t>& links, bool& isStart) {
  const T bad = static_cast<T>(BadStart(type));
  const uint32_t n = DecodeEntries(buffer, length, type, e);
  isStart = TFATAnalyser::IsFATStart(buffer, length, type);
  const uint32_t first = isStart ? 2 : 0;
  if (RunBound(e, first, n, bad) <= 16 || RunCount(e, first, n, bad) <= 16) return false;
  links.clear();
  for (uint32_t j = first; j < n; ++j)
    if (IsLink(e[j], bad)) links.push_back(e[j]);
  return !HasRepeatedLink(links);
}

}  // namespace

// Same answer as comparing every link with every other entry, at a fraction of the
// cost: the runs are bounded first (all three types in one pass, and most sectors end
// there), counted exactly only when the bound passes, and repeated values are looked
// for only in sectors that pass on their runs.
bool TFATAnalyser::IsFATSector(const uint8_t* buffer, uint32_t length, uint8_t& type,
                               bool& start) {
  if (buffer == nullptr) return false;
  // Nearly every sector of a disk has low quick bounds, never below the bounds.
  if (Kernels().QuickBounds != nullptr) {
    const fatbound::TBounds quick = Kernels().QuickBounds(buffer, length);
    if (quick.Fat32 <= 16 && quick.Fat16 <= 16 && quick.Fat12 <= 16) return false;
  }
  const fatbound::TBounds bounds = Kernels().AllBounds(buffer, length);
  const bool try32 = bounds.Fat32 > 16, try16 = bounds.Fat16 > 16, try12 = bounds.Fat12 > 16;
  if (!try32 && !try16 && !try12) return false;
  thread_local std::vector<uint32_t> wide;
  thread_local std::vector<uint16_t> narrow;
  thread_local std::vector<uint32_t> links;
  if (wide.size() < EntryCount(length, kTypeFAT32) + 1) wide.resize(EntryCount(length, kTypeFAT32) + 1);
  if (narrow.size() < EntryCount(length, kTypeFAT12) + 1)
    narrow.resize(EntryCount(length, kTypeFAT12) + 1);  // FAT12 has the most entries
  bool isStart = false;
  if (try32 &&
      IsFATSectorOfType<uint32_t>(buffer, length, kTypeFAT32, wide.data(), links, isStart)) {
    type = kTypeFAT32;
  } else if (try16 && IsFATSectorOfType<uint16_t>(buffer, length, kTypeFAT16, narrow.data(),
                                                  links, isStart)) {
    type = kTypeFAT16;
  } else if (try12 && IsFATSectorOfType<uint16_t>(buffer, length, kTypeFAT12, narrow.data(),
                                                  links, isStart)) {
    type = kTypeFAT12;
  } else {
    return false;
  }
  start = isStart;
  return true;
}

bool TFATAnalyser::GetBufferRecord(const uint8_t* buffer, uint32_t length, uint8_t record[32],
                                   uint32_t& index) {
  if (buffer == nullptr || index >= length / 32) return false;
  std::memcpy(record, buffer + size_t{index} * 32, 32);
  ++index;
  return true;
}

bool TFATAnalyser::BufferStartsSubdirectory(const uint8_t* buffer, uint32_t length,
                                            uint32_t& cluster) {
  if (buffer == nullptr || length < 64) return false;
  const uint8_t* dot = buffer;
  const uint8_t* dotdot = buffer + 32;
  if (!(dot[11] & dotdot[11] & 0x10)) return false;
  if (!ShortNameIs(dot, ".") || !ShortNameIs(dotdot, "..")) return false;
  cluster = (uint32_t{LoadLE16(dot + 20)} << 16) | LoadLE16(dot + 26);
  return true;
}

bool TFATAnalyser::IsRootBuffer(const uint8_t* buffer, uint32_t length) {
  if (buffer == nullptr) return false;
  int labels = 0;
  for (uint32_t i = 0; i < length / 32; ++i) {
    const uint8_t* rec = buffer + size_t{i} * 32;
    const uint8_t attr = rec[11];
    if (attr != 0x0F && (attr & 0x08) && LoadLE16(rec + 20) == 0 && LoadLE16(rec + 26) == 0 &&
        (rec[0] & 0x40)) {
      if (++labels > 1) return false;
    }
  }
  return labels == 1;
}

bool TFATAnalyser::LooksLikeDirectory(const uint8_t* buffer, uint32_t length,
                                      uint32_t dataSectors, uint32_t clusterCount) {
  if (buffer == nullptr || length < 16 * 32) return false;
  if (buffer[0] == 0) return false;
  bool inLongName = false;
  for (int i = 0; i < 16; ++i) {
    const uint8_t* rec = buffer + i * 32;
    const uint8_t attr = rec[11];
    if (attr == 0x0F && LoadLE16(rec + 26) == 0 && ((rec[0] & 0x40) || inLongName)) {
      inLongName = true;
      continue;
    }
    inLongName = false;
    // 0x05 first stands for a name starting with 0xE5.
    bool bad = rec[0] != 0x05 && kNameBytes.Bad[rec[0]];
    for (int k = 1; k < 11; ++k) bad |= kNameBytes.Bad[rec[k]];
    if (bad) return false;
    const uint32_t cluster = (uint32_t{LoadLE16(rec + 20)} << 16) | LoadLE16(rec + 26);
    if (attr & 0x08) {
      if (cluster != 0) return false;
    } else if (cluster < 2 || cluster - 2 >= clusterCount) {
      return false;
    }
    if (attr & 0xC0) return false;
    if (LoadLE32(rec + 28) / 512 > dataSectors) return false;
    if (!ValidTime(LoadLE16(rec + 0x16)) || !ValidTime(LoadLE16(rec + 0x0E))) return false;
    if (!ValidDate(LoadLE16(rec + 0x18)) || !ValidDate(LoadLE16(rec + 0x10)) ||
        !ValidDate(LoadLE16(rec + 0x12)))
      return false;
  }
  return true;
}

void TFATAnalyser::BuildBootRecord(uint8_t record[90], bool removable) const {
  std::span<uint8_t> b(record, 90);
  std::fill(b.begin(), b.end(), uint8_t{0});
  const uint16_t bps = BytesPerSector >= 512 ? BytesPerSector : 512;
  StoreLE16(b, 0x0B, bps);
  b[0x0D] = static_cast<uint8_t>(SectorsPerCluster);
  StoreLE16(b, 0x0E, ReservedSectors);
  b[0x10] = FATCount;
  // FAT12/16 keep their root directory between the FATs and cluster 2; it is
  // declared so that clusters land where the sub-directories put them.
  const uint32_t rootSectors = RootAreaSectors();
  StoreLE16(b, 0x11, static_cast<uint16_t>(rootSectors * (bps / 32)));
  uint64_t total = uint64_t{ClusterEstimate} * SectorsPerCluster + ReservedSectors +
                   uint64_t{FATSectors} * FATCount + rootSectors;
  if (total > 0xFFFFFFFFu) total = 0xFFFFFFFFu;
  if (total < 65536) {
    StoreLE16(b, 0x13, static_cast<uint16_t>(total));
  } else {
    StoreLE32(b, 0x20, static_cast<uint32_t>(total));
  }
  b[0x15] = removable ? 0xF0 : 0xF8;
  if (FATType == kTypeFAT32) {
    StoreLE32(b, 0x24, FATSectors);
    StoreLE32(b, 0x2C, RootCluster);
  } else {
    StoreLE16(b, 0x16, static_cast<uint16_t>(std::min<uint32_t>(FATSectors, 0xFFFF)));
  }
}

uint32_t TFATAnalyser::RootAreaSectors() const {
  if (FATType == kTypeFAT32 || FATSectors == 0 || FATCount == 0) return 0;
  const uint64_t fatsEnd = uint64_t{FATStart} + uint64_t{FATSectors} * FATCount;
  if (DataStart <= fatsEnd) return 0;
  const uint64_t sectors = DataStart - fatsEnd;
  const uint32_t perSector = (BytesPerSector >= 512 ? BytesPerSector : 512) / 32;
  // The field holds at most 65535 entries; more is no FAT12/16 root area.
  return sectors * perSector <= 0xFFFF ? static_cast<uint32_t>(sectors) : 0;
}

void TFATAnalyser::MakeClusterEstimate() {
  if (ClusterEstimate != 0 || FATSectors == 0) return;
  const uint64_t bytes = uint64_t{FATSectors} * (BytesPerSector >= 512 ? BytesPerSector : 512);
  uint64_t entries = 0;
  switch (FATType) {
    case kTypeFAT12: entries = bytes * 2 / 3; break;
    case kTypeFAT16: entries = bytes / 2; break;
    case kTypeFAT32: entries = bytes / 4; break;
    default: return;
  }
  uint64_t estimate = entries > 2 ? entries - 2 : 0;
  // The FAT's capacity may exceed the clusters in use; keep the estimate within the
  // range of the type that was recognised, since the type follows from the count.
  switch (FATType) {
    case kTypeFAT12: estimate = std::min<uint64_t>(estimate, 4084); break;
    case kTypeFAT16: estimate = std::clamp<uint64_t>(estimate, 4085, 65524); break;
    default: estimate = std::clamp<uint64_t>(estimate, 65525, 0x0FFFFFF5); break;
  }
  ClusterEstimate = static_cast<uint32_t>(estimate);
}

bool TFATAnalyser::AnalyseSector(TDevice& device, uint32_t s, uint16_t length,
                                 const uint8_t* buffer) {
  if (buffer == nullptr || length < 512) return false;
  if (Device != &device || SavedFATSector.size() < 512) {
    Device = &device;
    BytesPerSector = length;
    if (SavedFATSector.size() < 512) SavedFATSector.assign(std::max<size_t>(512, length), 0);
  }
  if (!RegionOpen) {
    RegionStart = s;
    RegionOpen = true;
  }
  // A zero sector (free space) is no FAT, no directory and no sub-directory start:
  // all it changes is the run of directory-like sectors.
  if (IsZeroSector(buffer, length)) {
    if (FATFound) DirRun = 0;
    return false;
  }
  const std::span<const uint8_t> data(buffer, length);

  // FAT phase: FAT sectors lie before the data area.
  if (!SubdirFound) {
    uint8_t type = 0;
    bool start = false;
    if (IsFATSector(buffer, length, type, start)) {
      FATFound = true;
      FATType = type;
      if (start) {
        if (FATStart == 0) {
          FATStart = s;
          FATCount = static_cast<uint8_t>(FATCount + 1);
          std::memcpy(SavedFATSector.data(), buffer, 512);
        } else if (CountByteDifferences(data, SavedFATSector, 512) < 16) {
          FATCount = static_cast<uint8_t>(FATCount + 1);
          // The second copy fixes the length of one FAT; further copies only count.
          if (FATEnd == 0 && s > FATStart) {
            FATEnd = s - 1;
            FATSectors = s - FATStart;
          }
        }
      }
    }
  }
  if (!FATFound) return false;

  if (ClusterEstimate == 0) MakeClusterEstimate();

  uint32_t c = 0;
  const bool sub = BufferStartsSubdirectory(buffer, length, c);
  const uint64_t dataSectors = uint64_t{ClusterEstimate} * 128;
  const bool dirLike = LooksLikeDirectory(
      buffer, length, static_cast<uint32_t>(std::min<uint64_t>(dataSectors, 0xFFFFFFFF)),
      ClusterEstimate);
  DirRun = dirLike ? static_cast<uint8_t>(std::min<int>(DirRun + 1, 255)) : 0;

  if (!sub && dirLike && IsRootBuffer(buffer, length)) {
    RootFound = true;
    RootSector = s;
    RootRun = DirRun;
  }

  if (sub) {
    SubdirFound = true;
    if (FirstSubdirCluster == 0) {
      FirstSubdirCluster = c;
      FirstSubdirSector = s;
    } else if (SectorsPerCluster == 0 && c != FirstSubdirCluster) {
      DeriveClusterSize(s, c);
    }
  }

  if (RootFound && SectorsPerCluster != 0) {
    // A root before cluster 2 is the fixed root area of FAT12/16.
    if (RootSector >= DataStart)
      RootFound = (RootSector - DataStart) % SectorsPerCluster <= RootRun;
    else
      RootFound = FATType != kTypeFAT32;
  }

  if (RootFound && SectorsPerCluster != 0 && FATStart != 0 && FATSectors != 0 &&
      ClusterEstimate != 0) {
    RootCluster = RootSector >= DataStart ? (RootSector - DataStart) / SectorsPerCluster + 2 : 0;
    LogMessage("root clus: " + std::to_string(RootCluster) + "\r", 3);
    const bool rebuilt = Rebuild(device);
    Reset();
    return rebuilt;
  }
  return false;
}

// Two sub-directory starts give the cluster size and the sector of cluster 2. Only
// a whole power of two up to 128 is a cluster size; anything else (a stale copy of a
// directory, clusters met out of order) waits for the next start.
void TFATAnalyser::DeriveClusterSize(uint32_t s, uint32_t c) {
  if (s <= FirstSubdirSector || c <= FirstSubdirCluster) return;
  const uint32_t sectors = s - FirstSubdirSector;
  const uint32_t clusters = c - FirstSubdirCluster;
  if (sectors % clusters != 0) return;
  const uint32_t spc = sectors / clusters;
  if (spc == 0 || spc > 128 || (spc & (spc - 1)) != 0) return;
  if (c < 2) return;
  const uint64_t offset = uint64_t{c - 2} * spc;
  if (offset > s || s - offset <= FATStart) return;
  SectorsPerCluster = static_cast<uint16_t>(spc);
  DataStart = static_cast<uint32_t>(s - offset);
  if (FATEnd == 0) {
    FATEnd = DataStart - 1;
    FATSectors = FATEnd - FATStart + 1;
    MakeClusterEstimate();
  }
  LogMessage("FAT startsec: " + std::to_string(FATStart) + ", endsec: " + std::to_string(FATEnd),
             3);
  LogMessage("data startsec: " + std::to_string(DataStart), 3);
}

}  // namespace pelmore
