#include "recovery/save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "fatfs/diskfs.h"
#include "fatfs/views.h"
#include "foundation/helpers.h"
#include "foundation/host.h"
#include "foundation/owner.h"
#include "foundation/report.h"
#include "foundation/statusmodel.h"
#include "recovery/dirselmodel.h"
#include "storage/device.h"

namespace pelmore {

// ---- destination dialog ------------------------------------------------------

namespace {
TDirSelectPort& DirSelectPortSlot() {
  static TDirSelectPort port;
  return port;
}
}  // namespace

bool TDirSelectModel::Execute() {
  auto& port = DirSelectPortSlot();
  return port ? port(*this) : false;
}

void SetDirSelectPort(TDirSelectPort port) { DirSelectPortSlot() = std::move(port); }

TDirSelectModel& DirSelectDialog() {
  static TDirSelectModel dialog;
  return dialog;
}

// ---- the save ------------------------------------------------------------------

namespace {

constexpr const char* kConfirmCaption = "Confirm";
constexpr const char* kWarningCaption = "Warning";

// State of one save operation started by SaveItems.
struct TSaveOperation {
  std::string Root;         // the chosen destination, ending in "/"
  unsigned ProgressShift = 0;  // bytes >> shift fit the dialog's 32-bit counters
  std::string CheckedFolder;   // last folder found to be made of real folders only
  // What this save made: its files are never replaced by a later one of the same
  // save, its folders are used again without asking.
  std::unordered_set<std::string> WrittenFiles;
  std::unordered_set<std::string> CreatedFolders;
  // Folders saved so far, by first cluster: folders that reach one folder by
  // many paths (no loop) would otherwise be saved once per path, without end.
  std::unordered_set<uint64_t> SavedFolders;
  TSaveSummary Summary;
  TOperationReport Report;
  TReportScope* Scope = nullptr;  // collects what lower layers record meanwhile
};
TSaveOperation* g_operation = nullptr;
TSaveSummary g_lastSummary;
TOperationReport g_lastReport;

// Adds a failure to the report of the save running now (none for a caller that
// saves one file outside SaveItems).
void Report(TFailureKind kind, const std::string& path, const std::string& cause, int error = 0,
            uint32_t cluster = 0) {
  if (g_operation == nullptr) return;
  TFailure failure;
  failure.Kind = kind;
  failure.Path = path;
  failure.Cause = cause;
  failure.Errno = error;
  failure.Cluster = cluster;
  g_operation->Report.Add(std::move(failure));
}

void SetReportItem(std::string path) {
  if (g_operation != nullptr && g_operation->Scope != nullptr) g_operation->Scope->SetItem(std::move(path));
}

// The entry's path in its volume, "/DIR/FILE.TXT", as failures name it.
std::string SourcePath(const TFSObject& entry) {
  const auto* file = dynamic_cast<const TCustomFile*>(&entry);
  const TCustomDirectory* folder = file != nullptr ? file->Parent : dynamic_cast<const TCustomDirectory*>(&entry);
  const TCustomDirectory* top = folder;
  // Parent links are ours, but a bound keeps a mistaken cycle from hanging.
  for (int n = 0; top != nullptr && top->Parent != nullptr && top->Parent != top && n < 4096; ++n)
    top = top->Parent;
  std::string path = FolderPath(folder, top);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (file != nullptr) {
    if (!path.empty()) path += '/';
    path += FixDeletedName(file->Name);
  }
  path.insert(path.begin(), '/');
  return path;
}

// The local time of a record's date and time; false for a date that is none.
bool RecordTime(uint16_t date, uint16_t time, struct timespec& out) {
  const int day = date & 31;
  const int month = (date >> 5) & 15;
  if (date == 0 || day == 0 || month == 0 || month > 12) return false;
  struct tm t {};
  t.tm_year = 80 + (date >> 9);
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = std::min(time >> 11, 23);
  t.tm_min = std::min((time >> 5) & 63, 59);
  t.tm_sec = std::min((time & 31) * 2, 59);
  t.tm_isdst = -1;
  const time_t value = std::mktime(&t);
  if (value == static_cast<time_t>(-1)) return false;
  out.tv_sec = value;
  out.tv_nsec = 0;
  return true;
}

// Gives the saved file or folder the modified time of its record.
void ApplyRecordTime(const std::string& path, uint16_t date, uint16_t time) {
  struct timespec times[2];
  if (!RecordTime(date, time, times[1])) return;
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// "name (2).ext", "name (3).ext" ...: the first that neither exists nor was
// written by this save.
std::string FreeSavedName(const std::string& folder, const std::string& name) {
  const size_t dot = name.rfind('.');
  const bool hasExt = dot != std::string::npos && dot > 0;
  const std::string base = hasExt ? name.substr(0, dot) : name;
  const std::string ext = hasExt ? name.substr(dot) : "";
  for (unsigned k = 2; k < 1000000; ++k) {
    const std::string candidate = base + " (" + std::to_string(k) + ")" + ext;
    const std::string path = folder + candidate;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && g_operation->WrittenFiles.count(path) == 0) return candidate;
  }
  return name;
}

void Warn(const std::string& text, TStatusDialog* dialog) {
  Host().MessageBox(TMsgKind::Warning, TMsgButtons::OK, text, kWarningCaption);
  if (dialog != nullptr) dialog->RestartTiming();
}

std::string Cause(int error) { return std::strerror(error); }

// Files are created below the chosen destination only: every folder between the
// destination and the file must be a real folder, not a link that leads out.
bool FoldersAreReal(const std::string& folder, std::string& cause) {
  std::string root = folder;
  if (g_operation != nullptr && folder.compare(0, g_operation->Root.size(), g_operation->Root) == 0) {
    if (g_operation->CheckedFolder == folder) return true;
    root = g_operation->Root;
  }
  std::string prefix = root;
  size_t pos = root.size();
  while (pos < folder.size()) {
    const size_t slash = folder.find('/', pos);
    const size_t end = slash == std::string::npos ? folder.size() : slash;
    prefix = folder.substr(0, end);
    struct stat st {};
    if (::lstat(prefix.c_str(), &st) != 0) {
      cause = Cause(errno);
      return false;
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
      cause = prefix + " is not a folder";
      return false;
    }
    pos = end + 1;
  }
  if (g_operation != nullptr && root == g_operation->Root) g_operation->CheckedFolder = folder;
  return true;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A new file with a name of its own in folder; the copy becomes the destination
// file by a rename only when it is complete.
int CreateTempFile(const std::string& folder, std::string& tempPath) {
  static std::minstd_rand random(static_cast<uint32_t>(::getpid()) ^ Host().TickCount());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    tempPath = folder + ".pelmore-" + suffix + ".part";
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) HandToOwner(fd);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool WriteAll(int fd, const uint8_t* data, size_t count, int& error) {
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (n == 0) {
      error = ENOSPC;
      return false;
    }
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

uint64_t FolderKey(const TFATDirectory& folder) {
  return folder.FirstCluster != 0 ? folder.FirstCluster
                                  : (uint64_t{1} << 32) | static_cast<uint32_t>(folder.FirstSector);
}

bool SaveFolderOnPath(TFATDirectory& folder, const std::string& destinationParent, bool& replaceFiles,
                      bool& mergeFolders, TStatusDialog* dialog, uint8_t fatChoice, bool recurse,
                      bool deletedMode, bool onlyDeleted, std::vector<uint64_t>& path) {
  if (dialog != nullptr && dialog->Cancelled) return false;
  // Saved already by this operation under another path: once is enough.
  if (g_operation != nullptr && g_operation->SavedFolders.count(FolderKey(folder)) != 0) return true;
  const std::string name = SavedName(folder.Name);
  const std::string target = destinationParent + name;

  struct stat st {};
  const bool madeBySave = g_operation != nullptr && g_operation->CreatedFolders.count(target) != 0;
  if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // A folder that this save created is used again without asking.
    if (!mergeFolders && !madeBySave) {
      const TModalResult answer = Host().MessageBox(
          TMsgKind::Confirmation, TMsgButtons::YesNoAll,
          "This folder already contains a folder called '" + name + "'\r\r" +
              "If the files in the existing folder have the same name as files you are saving, " +
              "do you want to replace the existing files?",
          kConfirmCaption);
      if (dialog != nullptr) dialog->RestartTiming();
      if (answer == TModalResult::All) {
        mergeFolders = true;
        replaceFiles = true;
      } else if (answer == TModalResult::Yes) {
        replaceFiles = true;
      } else {
        replaceFiles = false;
        Report(TFailureKind::SkippedByAnswer, target, "the folder exists and was not merged; the save ended");
        return false;
      }
    }
  } else if (::mkdir(target.c_str(), 0777) != 0) {
    const int error = errno;
    Report(TFailureKind::Write, target, "folder not created: " + Cause(error), error);
    Warn("Could not create directory: " + target + "!\r" + Cause(error), dialog);
  } else {
    HandToOwner(target);
    if (g_operation != nullptr) g_operation->CreatedFolders.insert(target);
  }

  const bool listedHere = folder.Items == nullptr;
  if (listedHere) {
    // Damage met while the folder is listed names the folder.
    SetReportItem(SourcePath(folder));
    folder.ReadEntries(deletedMode, onlyDeleted);
  }
  if (g_operation != nullptr) ++g_operation->Report.Entries;
  if (dialog != nullptr) dialog->RestartTiming();

  bool result = true;
  path.push_back(FolderKey(folder));
  if (g_operation != nullptr) g_operation->SavedFolders.insert(FolderKey(folder));
  const std::string inside = target + "/";
  if (folder.Items != nullptr) {
    for (size_t k = 0; k < folder.Items->size(); ++k) {
      TFSObject* entry = (*folder.Items)[k].get();
      if (auto* file = dynamic_cast<TFATFile*>(entry)) {
        SaveFile(*file, inside, fatChoice, dialog, replaceFiles);
      } else if (auto* sub = dynamic_cast<TFATDirectory*>(entry); sub != nullptr && recurse) {
        // A folder that leads back to one on the path is saved once; beyond the
        // longest path the system takes nothing more can be created.
        const bool loops = std::find(path.begin(), path.end(), FolderKey(*sub)) != path.end();
        if (!loops && inside.size() < PATH_MAX) {
          result = SaveFolderOnPath(*sub, inside, replaceFiles, mergeFolders, dialog, fatChoice, recurse,
                                    deletedMode, onlyDeleted, path);
        }
      }
      if ((dialog != nullptr && dialog->Cancelled) || !result) break;
    }
  }
  path.pop_back();
  if (listedHere) folder.FreeItems();
  // Last, so that the files written inside do not change it again.
  if (g_operation != nullptr && g_operation->CreatedFolders.count(target) != 0)
    ApplyRecordTime(target, folder.Date, folder.Time);
  return result;
}

struct TPrepare {
  uint64_t Total = 0;
  TStatusDialog* Dialog = nullptr;
};

bool PrepareCallback(TFSObject* entry, void* userData) {
  auto& prepare = *static_cast<TPrepare*>(userData);
  if (auto* file = dynamic_cast<TCustomFile*>(entry)) {
    prepare.Total += file->Size;
  } else if (dynamic_cast<TCustomDirectory*>(entry) != nullptr) {
    Host().ProcessMessages();
  }
  return !prepare.Dialog->Cancelled;
}

// Main window back on and progress dialog hidden, however the save ends.
struct TSaveGuard {
  TStatusDialog& Dialog;
  TSaveOperation* Previous;
  ~TSaveGuard() {
    if (g_operation != nullptr) {
      g_operation->Report.Cancelled = Dialog.Cancelled;
      g_lastSummary = g_operation->Summary;
      g_lastReport = g_operation->Report;
    }
    g_operation = Previous;
    Host().EnableMainWindow(true);
    Dialog.Hide();
  }
};

}  // namespace

std::string SavedName(const std::string& storedName) {
  std::string name = FixDeletedName(storedName);
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  if (name.empty() || name == ".") return "_";
  if (name == "..") return "__";
  return name;
}

std::vector<std::string> FATChoiceList(const TFATdrive& drive) {
  std::vector<std::string> list{"no FAT (consecutive)"};
  const unsigned fats = drive.BootRecord[0x10];
  for (unsigned k = 1; k <= fats; ++k) list.push_back("FAT " + std::to_string(k));
  return list;
}

int PreselectedFATChoice(const TFATdrive& drive, bool deletedView) {
  if (deletedView) return 0;
  return std::min<int>(drive.FATCopy, drive.BootRecord[0x10]);
}

bool IsInDeletedView(const TFATdrive& drive, const TFSObject* entry) {
  const TCustomDirectory* folder = nullptr;
  if (auto* dir = dynamic_cast<const TCustomDirectory*>(entry)) folder = dir->Parent;
  if (auto* file = dynamic_cast<const TCustomFile*>(entry)) folder = file->Parent;
  for (; folder != nullptr; folder = folder->Parent) {
    if (folder == drive.DeletedDir) return true;
  }
  return false;
}

TOperationReport SaveItems(TFATdrive& drive, TListView& list) {
  std::vector<TFSObject*> selection;
  for (int k = 0; k < list.ItemCount(); ++k) {
    TListItem* item = list.Item(k);
    if (item == nullptr || !item->Selected() || item->Data() == nullptr) continue;
    selection.push_back(item->Data());
  }
  if (selection.empty()) return {};
  return SaveItems(drive, selection, IsInDeletedView(drive, selection.front()));
}

const TOperationReport& LastSaveReport() { return g_lastReport; }

namespace {
void SaveSelection(TFATdrive& drive, const std::vector<TFSObject*>& selection, bool deletedView,
                   TSaveOperation& operation);
}  // namespace

TOperationReport SaveItems(TFATdrive& drive, const std::vector<TFSObject*>& selection, bool deletedView) {
  g_lastSummary = {};
  g_lastReport = {};
  TSaveOperation operation;
  SaveSelection(drive, selection, deletedView, operation);
  return std::move(operation.Report);
}

namespace {

void SaveSelection(TFATdrive& drive, const std::vector<TFSObject*>& selection, bool deletedView,
                   TSaveOperation& operation) {
  TDirSelectModel& destination = DirSelectDialog();
  destination.ComboBoxFAT = FATChoiceList(drive);
  destination.ItemIndex = PreselectedFATChoice(drive, deletedView);
  if (!destination.Execute()) return;
  const int maxChoice = static_cast<int>(destination.ComboBoxFAT.size()) - 1;
  const auto fatChoice = static_cast<uint8_t>(std::clamp(destination.FATChoice, 0, maxChoice));
  std::string folder = destination.FolderPath;
  if (folder.empty()) {
    // A choice without a file-system path must not become the file system's root.
    operation.Report.Add(TFailureKind::Write, "", "the chosen folder has no path");
    g_lastReport = operation.Report;
    Host().MessageBox(TMsgKind::Warning, TMsgButtons::OK,
                      "Could not write to destination: the chosen folder has no path!", kWarningCaption);
    return;
  }
  if (folder.back() != '/') folder += '/';

  TStatusDialog& dialog = StatusDialog();
  operation.Root = folder;
  TReportScope scope(operation.Report);
  scope.SetItem(folder);
  operation.Scope = &scope;
  Host().EnableMainWindow(false);
  TSaveGuard guard{dialog, g_operation};
  g_operation = &operation;
  dialog.Setup("Saving files...", "Preparing for saving...", "", "", "", true, true);
  dialog.Show();

  // Preparation pass: the total, so that progress and time left are measured
  // against the true amount.
  TPrepare prepare;
  prepare.Dialog = &dialog;
  // The save reads the same folders again and reports what fails then, once.
  TOperationReport preparing;
  std::optional<TReportScope> quiet(std::in_place, preparing);
  for (TFSObject* item : selection) {
    if (auto* file = dynamic_cast<TCustomFile*>(item)) {
      prepare.Total += file->Size;
    } else if (auto* dir = dynamic_cast<TFATDirectory*>(item)) {
      dir->ForEachEntry(&PrepareCallback, deletedView, deletedView, true, &prepare);
    }
    if (dialog.Cancelled) break;
  }
  while ((prepare.Total >> operation.ProgressShift) > std::numeric_limits<uint32_t>::max()) {
    ++operation.ProgressShift;
  }
  quiet.reset();
  dialog.Total = static_cast<uint32_t>(prepare.Total >> operation.ProgressShift);
  dialog.RefreshInterval = 0;
  if (dialog.Cancelled) return;

  bool replaceFiles = false;
  bool mergeFolders = false;
  for (TFSObject* item : selection) {
    if (auto* file = dynamic_cast<TFATFile*>(item)) {
      SaveFile(*file, folder, fatChoice, &dialog, replaceFiles);
    } else if (auto* dir = dynamic_cast<TFATDirectory*>(item)) {
      if (!SaveFolder(*dir, folder, replaceFiles, mergeFolders, &dialog, fatChoice, true, deletedView,
                      deletedView)) {
        break;
      }
    }
    if (dialog.Cancelled) break;
  }
}

}  // namespace

bool SaveFolder(TFATDirectory& folder, const std::string& destinationParent, bool& replaceFiles,
                bool& mergeFolders, TStatusDialog* dialog, uint8_t fatChoice, bool recurse,
                bool deletedMode, bool onlyDeleted) {
  std::vector<uint64_t> path;
  return SaveFolderOnPath(folder, destinationParent, replaceFiles, mergeFolders, dialog, fatChoice,
                          recurse, deletedMode, onlyDeleted, path);
}

namespace {
bool SaveContentAs(TFATFile& file, const std::string& destinationFolder, const std::string& name,
                   uint8_t fatChoice, TStatusDialog* dialog);
}  // namespace

void SaveFile(TFATFile& file, const std::string& destinationFolder, uint8_t fatChoice,
              TStatusDialog* dialog, bool& replaceFiles) {
  std::string name = SavedName(file.Name);
  std::string path = destinationFolder + name;
  // Two entries of one save with the same saved name (deleted names that differ
  // only in their lost first character): the later one gets a name of its own.
  if (g_operation != nullptr && g_operation->WrittenFiles.count(path) != 0) {
    name = FreeSavedName(destinationFolder, name);
    path = destinationFolder + name;
  }
  if (!replaceFiles && PathExists(path)) {
    const TModalResult answer =
        Host().MessageBox(TMsgKind::Confirmation, TMsgButtons::YesNoAll,
                          "This folder already contains a file called '" + path + "'.\r\r" +
                              "Would you like to replace the existing file?",
                          kConfirmCaption);
    if (dialog != nullptr) dialog->RestartTiming();
    if (answer == TModalResult::All) {
      replaceFiles = true;
    } else if (answer != TModalResult::Yes) {
      Report(TFailureKind::SkippedByAnswer, path, "a file of that name exists and was not replaced");
      return;
    }
  }
  SaveContentAs(file, destinationFolder, name, fatChoice, dialog);
}

bool SaveContent(TFATFile& file, const std::string& destinationFolder, uint8_t fatChoice,
                 TStatusDialog* dialog) {
  return SaveContentAs(file, destinationFolder, SavedName(file.Name), fatChoice, dialog);
}

const TSaveSummary& LastSaveSummary() { return g_lastSummary; }

namespace {

bool SaveContentAs(TFATFile& file, const std::string& destinationFolder, const std::string& name,
                   uint8_t fatChoice, TStatusDialog* dialog) {
  TFATdrive* drive = file.FATDrive();
  if (drive == nullptr) return false;
  const std::string path = destinationFolder + name;
  TContentRunReader reader(*drive, file.FirstCluster, file.Size, fatChoice, file.Deleted != 0);
  if (dialog != nullptr) {
    dialog->SetTexts("Saving files...", "File: " + ShortenPath(path, 30), "", "", "");
  }
  Host().ProcessMessages();

  auto writeFailed = [&](const std::string& cause, int error) {
    Report(TFailureKind::Write, path, cause, error);
    Warn("Could not write to destination file: " + path + "!\r" + cause, dialog);
    return false;
  };
  // What the source's reads record names the file in its volume.
  SetReportItem(SourcePath(file));
  if (g_operation != nullptr) ++g_operation->Report.Entries;
  std::string cause;
  if (!FoldersAreReal(destinationFolder, cause)) return writeFailed(cause, 0);

  std::string tempPath;
  const int fd = CreateTempFile(destinationFolder, tempPath);
  if (fd < 0) {
    const int error = errno;
    return writeFailed(Cause(error), error);
  }
  struct TTempFile {
    int Fd;
    std::string Path;
    bool Keep = false;
    ~TTempFile() {
      if (Fd >= 0) ::close(Fd);
      if (!Keep) ::unlink(Path.c_str());
    }
  } temp{fd, tempPath};

  const unsigned shift = g_operation != nullptr ? g_operation->ProgressShift : 0;
  // On a cache-line boundary: the system copies into a misaligned buffer several
  // times slower, and every byte of the save passes through this one.
  struct TAlignedDelete {
    void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t{64}); }
  };
  std::unique_ptr<uint8_t[], TAlignedDelete> buffer(new (std::align_val_t{64}) uint8_t[kSaveBufferSize]);
  bool readFailed = false;
  int writeError = 0;
  uint64_t written = 0;
  if (file.Size > 0) {
    for (;;) {
      uint32_t n = 0;
      const bool ok = reader.Read(buffer.get(), kSaveBufferSize, n);
      if (dialog != nullptr) {
        dialog->StepSize = n >> shift;
        dialog->Step();
      }
      if (!ok) {
        readFailed = true;
        Report(TFailureKind::Corrupt, SourcePath(file), "no data cluster to read the file from", 0,
               file.FirstCluster);
        Warn("Could not read source file! (dev:" + (drive->Device != nullptr ? drive->Device->Name : "") +
                 ", cluster:" + std::to_string(file.FirstCluster) + ", size: " + std::to_string(file.Size) +
                 ")",
             dialog);
        break;
      }
      if (!WriteAll(temp.Fd, buffer.get(), n, writeError)) break;
      written += n;
      // The content ends at its size; a short piece in the middle (an unreadable
      // sector) does not end the copy early.
      if (n == 0 || reader.Offset() >= reader.Size()) break;
      if (dialog != nullptr && dialog->Cancelled) break;
    }
  }
  const int fdToClose = temp.Fd;
  temp.Fd = -1;
  if (::close(fdToClose) != 0 && writeError == 0) writeError = errno;

  if (readFailed || (dialog != nullptr && dialog->Cancelled)) return false;
  if (writeError != 0) return writeFailed(Cause(writeError), writeError);
  if (::rename(tempPath.c_str(), path.c_str()) != 0) {
    const int error = errno;
    return writeFailed(Cause(error), error);
  }
  temp.Keep = true;
  ApplyRecordTime(path, file.Date, file.Time);
  if (g_operation != nullptr) {
    g_operation->WrittenFiles.insert(path);
    ++g_operation->Summary.Files;
    ++g_operation->Report.FilesWritten;
    g_operation->Report.Bytes += written;
    if ((file.Deleted & kEntryDeleted) != 0 && file.Condition == kConditionOverwritten)
      ++g_operation->Summary.Overwritten;
    if (reader.Ended()) ++g_operation->Summary.Short;
  }
  return true;
}

}  // namespace

}  // namespace pelmore
