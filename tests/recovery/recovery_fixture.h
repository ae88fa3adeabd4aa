// Shared pieces of the recovery tests: a FAT volume read from memory, scripted
// answers for the dialogs, and a temporary destination folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fatfs/diskfs.h"
#include "fixtures/fatimg.h"
#include "foundation/clusdlg.h"
#include "foundation/options.h"
#include "foundation/scriptedhost.h"
#include "recovery/dirselmodel.h"
#include "recovery/lostdata.h"

namespace recovery_test {

namespace fs = std::filesystem;

class TMemDrive : public pelmore::TFATdrive {
 public:
  explicit TMemDrive(const fatimg::Volume& volume) : Bytes(volume.Bytes()), SectorSize(volume.BytesPerSector()) {}

  bool ReadSectors(uint32_t sector, uint16_t count, void* buffer, bool) override {
    if (OnRead) OnRead();
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t at = (static_cast<uint64_t>(sector) + i) * SectorSize;
      if (at + SectorSize > Bytes.size() || Failing.count(sector + i) != 0) {
        // As the device does: a failed read delivers zeros, never stale bytes.
        std::memset(out, 0, static_cast<size_t>(count) * SectorSize);
        return false;
      }
      std::memcpy(out + static_cast<size_t>(i) * SectorSize, Bytes.data() + at, SectorSize);
    }
    return true;
  }

  std::vector<uint8_t> Bytes;
  uint16_t SectorSize;
  std::set<uint32_t> Failing;  // volume sectors whose reads fail
  std::function<void()> OnRead;
};

// Answers the cluster range dialog with OK (and the given range) or Cancel.
class TRangeAnswer : public pelmore::TRangeDialogPort {
 public:
  TRangeAnswer() { pelmore::SetRangeDialogPort(this); }
  ~TRangeAnswer() override { pelmore::SetRangeDialogPort(nullptr); }
  pelmore::TModalResult RunModal(pelmore::TRangeDialog& dialog) override {
    ++Runs;
    if (Cancel) return pelmore::TModalResult::Cancel;
    if (!Start.empty()) dialog.SetEditStart(Start);
    if (!End.empty()) dialog.SetEditEnd(End);
    return pelmore::TModalResult::OK;
  }
  bool Cancel = false;
  std::string Start, End;  // empty: as the dialog shows them
  int Runs = 0;
};

// Answers the destination dialog: the given folder and FAT entry (-1: keep the
// preselected one); records what the dialog was filled with.
class TDestinationAnswer {
 public:
  explicit TDestinationAnswer(std::string folder, int fat = -1) : Folder(std::move(folder)), Fat(fat) {
    pelmore::SetDirSelectPort([this](pelmore::TDirSelectModel& d) {
      ++Runs;
      SeenList = d.ComboBoxFAT;
      SeenIndex = d.ItemIndex;
      if (Cancel) return false;
      d.FolderPath = Folder;
      d.FATChoice = Fat >= 0 ? Fat : d.ItemIndex;
      return true;
    });
  }
  ~TDestinationAnswer() { pelmore::SetDirSelectPort({}); }
  std::string Folder;
  int Fat;
  bool Cancel = false;
  int Runs = 0;
  std::vector<std::string> SeenList;
  int SeenIndex = -1;
};

struct OptionsGuard {
  pelmore::TOptions Saved = pelmore::AppOptions();
  ~OptionsGuard() { pelmore::AppOptions() = Saved; }
};

// A fresh folder under the test temporary directory, removed afterwards.
class TTempDir {
 public:
  TTempDir() {
    std::string pattern = ::testing::TempDir() + "pelmore-recovery-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = ::mkdtemp(buffer.data());
    EXPECT_NE(made, nullptr);
    Path = made != nullptr ? made : "";
  }
  ~TTempDir() {
    std::error_code ec;
    fs::permissions(Path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(Path, ec);
  }
  std::string Path;
};

inline std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Every path below root, relative to it, sorted; folders end in "/".
inline std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = e.path().lexically_relative(root).generic_string();
    if (e.is_directory() && !e.is_symlink()) rel += "/";
    out.insert(rel);
  }
  return out;
}

template <class T>
T* FindEntry(pelmore::TCustomDirectory& dir, const std::string& name) {
  if (dir.Items == nullptr) return nullptr;
  for (const auto& e : *dir.Items) {
    auto* t = dynamic_cast<T*>(e.get());
    if (t != nullptr && pelmore::FixDeletedName(t->Name) == name) return t;
  }
  return nullptr;
}

inline pelmore::TFATDirectory& Dir(pelmore::TCustomDirectory* d) {
  return *dynamic_cast<pelmore::TFATDirectory*>(d);
}

// Names in a folder's list, folders with a trailing "/".
inline std::vector<std::string> Names(pelmore::TCustomDirectory& dir) {
  std::vector<std::string> names;
  if (dir.Items == nullptr) return names;
  for (const auto& e : *dir.Items) {
    if (auto* d = dynamic_cast<pelmore::TCustomDirectory*>(e.get())) names.push_back(d->Name + "/");
    if (auto* f = dynamic_cast<pelmore::TCustomFile*>(e.get())) names.push_back(f->Name);
  }
  return names;
}

}  // namespace recovery_test
