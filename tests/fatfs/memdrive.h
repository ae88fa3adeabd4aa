// A FAT volume read from bytes in memory, with reads that can be made to fail
// and a count of the reads that reached the "disk".
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fatfs/diskfs.h"
#include "fixtures/fatimg.h"
#include "foundation/debuglog.h"

namespace fatfs_test {

class TMemDrive : public pelmore::TFATdrive {
 public:
  explicit TMemDrive(std::vector<uint8_t> bytes, uint16_t sectorSize = 512)
      : Bytes(std::move(bytes)), SectorSize(sectorSize) {}
  explicit TMemDrive(const fatimg::Volume& volume)
      : TMemDrive(volume.Bytes(), volume.BytesPerSector()) {}
  // Reads a shared image that outlives the drive; Overlay sectors take precedence.
  TMemDrive(const std::vector<uint8_t>* base, uint16_t sectorSize) : SectorSize(sectorSize), Base(base) {}

  bool ReadSectors(uint32_t sector, uint16_t count, void* buffer, bool) override {
    ++Reads;
    auto* out = static_cast<uint8_t*>(buffer);
    const std::vector<uint8_t>& bytes = Base ? *Base : Bytes;
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t at = (static_cast<uint64_t>(sector) + i) * SectorSize;
      if (Failing.count(sector + i)) return false;
      auto over = Overlay.find(sector + i);
      if (over != Overlay.end() && over->second.size() >= SectorSize) {
        std::memcpy(out + static_cast<size_t>(i) * SectorSize, over->second.data(), SectorSize);
        continue;
      }
      if (at + SectorSize > bytes.size()) return false;
      std::memcpy(out + static_cast<size_t>(i) * SectorSize, bytes.data() + at, SectorSize);
    }
    return true;
  }

  uint32_t DeviceSectorBytes() const override { return SectorSize; }

  std::vector<uint8_t> Bytes;
  uint16_t SectorSize;
  const std::vector<uint8_t>* Base = nullptr;
  std::map<uint32_t, std::vector<uint8_t>> Overlay;
  std::set<uint32_t> Failing;  // sectors whose reads fail
  uint32_t Reads = 0;
};

// Log lines written since the last call.
inline std::vector<std::string> TakeLog() {
  std::vector<std::string> lines = pelmore::AppDebugBox().Lines();
  pelmore::AppDebugBox().Clear();
  return lines;
}

inline bool LogHas(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Names of the entries of a folder listed in the given view.
inline std::vector<std::string> ListNames(pelmore::TFATDirectory& dir, bool deletedView,
                                          bool deletedOnly = true) {
  dir.FreeItems();
  dir.ReadEntries(deletedView, deletedOnly);
  std::vector<std::string> names;
  for (const auto& e : *dir.Items) {
    if (auto* d = dynamic_cast<pelmore::TCustomDirectory*>(e.get())) names.push_back(d->Name + "/");
    if (auto* f = dynamic_cast<pelmore::TCustomFile*>(e.get())) names.push_back(f->Name);
  }
  return names;
}

inline pelmore::TFATDirectory& Root(pelmore::TFATdrive& d) {
  return *dynamic_cast<pelmore::TFATDirectory*>(d.RootDir);
}

}  // namespace fatfs_test

namespace fatfs_test {

// Opens a volume and walks everything it offers in both views, reading a piece
// of every file: what a user can make the program do with a volume.
inline uint32_t ExerciseVolume(pelmore::TFATdrive& drive) {
  drive.Open(true);
  if (!drive.RootDir) return 0;
  struct Walk {
    pelmore::TFATdrive* Drive;
    uint32_t Entries = 0;
  } walk{&drive};
  auto visit = [](pelmore::TFSObject* entry, void* data) {
    auto* w = static_cast<Walk*>(data);
    ++w->Entries;
    if (auto* f = dynamic_cast<pelmore::TFATFile*>(entry)) {
      for (uint8_t fat : {0, 1}) {
        pelmore::ContentCursor cursor;
        std::vector<uint8_t> buffer(8192);
        uint32_t n = 0;
        w->Drive->OpenContent(f->FirstCluster, f->Size, cursor);
        w->Drive->SeekContent(cursor, f->Size / 2, fat);
        w->Drive->ReadContent(cursor, 8192, buffer.data(), fat, n);
      }
    }
    return w->Entries < 200000;
  };
  for (bool deletedView : {false, true}) {
    auto* root = dynamic_cast<pelmore::TFATDirectory*>(deletedView ? drive.DeletedDir : drive.RootDir);
    root->HasSubfolders(deletedView);
    root->ForEachEntry(visit, deletedView, false, true, &walk);
  }
  return walk.Entries;
}

}  // namespace fatfs_test
