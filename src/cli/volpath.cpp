/*
 * Maps command-line arguments onto a FAT volume: an index becomes a browsable drive, and a
 * "/"-separated path is walked through the live or deleted folder tree, reading each folder the
 * first time the walk enters it. A leading "Lost" component leads into the lost-data folder,
 * running a whole-volume search first unless this drive was already searched. SearchedDrives holds
 * that per-run state. File content is streamed in pieces to a sink. During each search,
 * TRangeAnswer answers the engine's cluster range dialog with the range asked for, and queued
 * find-lost searches run through the same path.
 */
#include "cli/volpath.h"

#include "foundation/tsvtext.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "cli/command.h"
#include "cli/report.h"
#include "foundation/report.h"
#include "foundation/clusdlg.h"
#include "foundation/helpers.h"
#include "foundation/options.h"
#include "foundation/statusmodel.h"
#include "recovery/lostdata.h"

namespace cli {

using namespace pelmore;

namespace {

// Empty components and "." are dropped, so "//a/./b/" gives {"a", "b"}. The appended "/" flushes
// the last component. ".." stays as an ordinary name.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path + "/") {
    if (c == '/') {
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  return parts;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Only 'A'..'Z' fold, since adding 32 maps them onto 'a'..'z'. Every other byte,
           // including UTF-8 bytes, must match exactly.
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

TFSObject* FindEntry(TFATDirectory& folder, const std::string& name) {
  // Two passes let an exact match anywhere in the folder beat an earlier match that differs only
  // in case. With "readme" listed before "README", the argument "README" finds the second.
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& entry : *folder.Items) {
      const std::string shown = ShownName(entry.get());
      if (pass == 0 ? shown == name : SameIgnoringCase(shown, name)) return entry.get();
    }
  return nullptr;
}

}  // namespace

std::string ShownName(const TFSObject* entry) {
  if (auto* d = dynamic_cast<const TCustomDirectory*>(entry)) return FixDeletedName(d->Name);
  if (auto* f = dynamic_cast<const TCustomFile*>(entry)) return FixDeletedName(f->Name);
  // Neither folder nor file, so an empty name results, and SplitPath never yields an empty
  // component to match it.
  return "";
}

int ResolveFATVolume(const TSession& session, const std::string& index, TFATdrive*& drive) {
  drive = nullptr;
  TVolumeBase* volume = nullptr;
  if (int rc = session.ResolveVolume(index, volume)) return rc;
  drive = dynamic_cast<TFATdrive*>(volume);
  // A boot sector that failed to parse still leaves a TFATdrive object. The root folder, FAT type
  // and sector size show whether it can be browsed.
  if (!drive || !drive->RootDir || drive->FATType == kFATNone || drive->BytesPerSector == 0)
    return Fail(kExitDataErr, "volume " + index + " has no readable FAT file system (its boot sector "
                              "could not be read or interpreted)");
  return kExitOk;
}

namespace {

// Resolves a path; on failure returns the exit code and the message in error.
int ResolvePath(TFATdrive& drive, const std::string& path, bool deletedView, TVolumePath& result,
                std::string& error) {
  result = {};
  // The deleted view starts from DeletedDir, which shares the root's cluster and sector, so the
  // same walk reaches deleted entries.
  auto* folder = dynamic_cast<TFATDirectory*>(deletedView ? drive.DeletedDir : drive.RootDir);
  if (!folder) {
    error = "the volume has no root folder";
    return kExitDataErr;
  }
  const std::vector<std::string> parts = SplitPath(path);
  std::string shown;
  size_t i = 0;
  // "Lost" in any case switches to the lost-data folder; its items exist only after a search, and
  // the remaining components resolve inside it.
  if (!parts.empty() && SameIgnoringCase(parts[0], "Lost")) {
    folder = dynamic_cast<TFATDirectory*>(drive.LostDir);
    if (!folder) {
      error = "the volume has no folder for lost items";
      return kExitDataErr;
    }
    // Only a failed search prints its report here. The drive is marked as searched either way.
    if (!LostDataSearched(drive)) {
      // Only what went wrong is told: the command's own output follows.
      const TOperationReport searched = RunLostDataSearch(drive, std::nullopt, std::nullopt);
      if (!searched.Ok()) static_cast<void>(FinishWithReport("find-lost", searched, true));
    }
    shown = "/Lost";
    i = 1;
  }
  for (; i < parts.size(); ++i) {
    // A folder is read only when the walk first enters it, so a path reads just the folders it
    // names.
    if (!folder->Items) folder->ReadEntries(deletedView, true);
    TFSObject* entry = FindEntry(*folder, parts[i]);
    if (!entry) {
      error = std::string("no such ") + (deletedView ? "deleted " : "") + "file or folder: " +
              shown + "/" + parts[i];
      return kExitNoInput;
    }
    shown += '/';
    shown += ShownName(entry);
    // A folder continues the walk. A file ends it only as the last component, so "/a.txt/b" fails
    // with "not a folder".
    if (auto* sub = dynamic_cast<TFATDirectory*>(entry)) {
      folder = sub;
    } else if (auto* file = dynamic_cast<TFATFile*>(entry); file && i + 1 == parts.size()) {
      result.File = file;
      result.Shown = shown;
      result.DeletedView = deletedView;
      return kExitOk;
    } else {
      error = "not a folder: " + shown;
      return kExitNoInput;
    }
  }
  result.Folder = folder;
  // An empty path, or one made only of "/" and ".", resolves to the starting folder shown as "/".
  // With Lost alone it is "/Lost".
  result.Shown = shown.empty() ? "/" : shown;
  result.DeletedView = deletedView;
  return kExitOk;
}

}  // namespace

int ResolveVolumePath(TFATdrive& drive, const std::string& path, bool deletedView,
                      TVolumePath& result) {
  std::string error;
  const int rc = ResolvePath(drive, path, deletedView, result, error);
  // Only a live-view miss is retried in the deleted view. The retry merely extends the message,
  // and the code stays kExitNoInput.
  if (rc == kExitNoInput && !deletedView) {
    // Gone from the live view, but perhaps still there as a deleted entry.
    TVolumePath deleted;
    std::string ignored;
    if (ResolvePath(drive, path, true, deleted, ignored) == kExitOk && (deleted.File || deleted.Folder))
      error += " (a deleted entry of that path exists: add --deleted)";
  }
  return rc ? Fail(rc, error) : kExitOk;
}

int ParseFATChoice(const TFATdrive& drive, const std::string& text, uint8_t& choice) {
  return ParseFATChoice(drive, text, false, choice);
}

int ParseFATChoice(const TFATdrive& drive, const std::string& text, bool deletedView,
                   uint8_t& choice) {
  // With no option given, the default is 0 (consecutive clusters) in the deleted view, otherwise
  // FATCopy, which ParseFields sets to 1, or to 0 for an empty FAT.
  choice = deletedView ? 0 : drive.FATCopy;
  if (text.empty()) return kExitOk;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  const unsigned copies = drive.NumberOfFATs;
  // This rejects a value with no digits, trailing text, or one above the copy count. With 2 FATs,
  // "3" and "2x" fail while "0" to "2" pass.
  if (end == text.c_str() || *end != 0 || value > copies)
    return Fail(kExitUsage, "--fat takes 0 (no FAT, consecutive clusters) or a FAT copy 1.." +
                                std::to_string(copies) + ", not '" + text + "'");
  choice = static_cast<uint8_t>(value);
  return kExitOk;
}

int ReadFileContent(TFATdrive& drive, const TFATFile& file, uint8_t fatChoice,
                    const std::string& shown,
                    const std::function<bool(const uint8_t* data, size_t size)>& sink, const char* command) {
  // Damage met on the way (a chain that breaks or loops, an unreadable sector)
  // decides the exit code; the content delivered stays what it was.
  TOperationReport report;
  // The scope gathers the failures recorded during the reads into report under the shown path,
  // which lets the Read count be compared around each piece.
  TReportScope scope(report);
  scope.SetItem(shown);
  ContentCursor cursor;
  drive.OpenContent(file.FirstCluster, file.Size, cursor, file.Deleted != 0);
  std::vector<uint8_t> buffer(65536);
  bool shortRead = false;
  while (cursor.Offset < cursor.Size) {
    const uint32_t at = cursor.Offset;
    const uint32_t want = std::min<uint32_t>(65536, cursor.Size - at);
    uint32_t delivered = 0;
    // Comparing the Read count before and after a piece tells a piece cut short by an unreadable
    // sector from one cut short by the end of the clusters.
    const uint64_t readErrors = report.Count(TFailureKind::Read);
    if (!drive.ReadContent(cursor, want, buffer.data(), fatChoice, delivered))
      return Fail(kExitDataErr, "cannot read " + shown + ": its first cluster (" +
                                    std::to_string(file.FirstCluster) + ") is not a data cluster");
    // No bytes at all means the run has no further cluster. The check after the loop reports the
    // shortfall.
    if (delivered == 0) break;
    // A piece cut short by a failed read (not by the end of the clusters).
    if (delivered < want && !shortRead && report.Count(TFailureKind::Read) > readErrors) {
      shortRead = true;
      std::fprintf(stderr, "pelmore-cli: %s: unreadable sector near byte %u, given as zeros\n",
                   shown.c_str(), at + delivered);
    }
    if (!sink(buffer.data(), delivered)) return Fail(kExitIoErr, "cannot write to standard output");
    report.Bytes += delivered;
  }
  ++report.Entries;
  // For example, a 100000-byte file whose clusters run out after one piece prints "ends at byte
  // 65536 of 100000".
  if (cursor.Offset < cursor.Size) {
    std::fprintf(stderr, "pelmore-cli: %s: ends at byte %u of %u: the volume has no more clusters for it\n",
                 shown.c_str(), cursor.Offset, cursor.Size);
  }
  // Quiet on success, because the delivered content is itself the command's output.
  return FinishWithReport(command, report, true);
}

int ResolveFileArgument(TFATdrive& drive, const std::string& path, bool forceDeleted,
                        TVolumePath& result) {
  std::string error;
  // The live view first; a deleted file is found in the deleted view.
  if (!forceDeleted && ResolvePath(drive, path, false, result, error) == kExitOk && result.File)
    return kExitOk;
  if (int rc = ResolveVolumePath(drive, path, true, result)) return rc;
  // A path that resolves to a folder in the deleted view is not a file argument either.
  if (!result.File) return Fail(kExitNoInput, "not a file: " + result.Shown);
  return kExitOk;
}

namespace {

// Answers the cluster range dialog with the range asked for.
class TRangeAnswer : public TRangeDialogPort {
 public:
  // Registering here and clearing in the destructor ties the answer to one search, since
  // RunLostDataSearch keeps this object on its stack while FindLostData runs.
  TRangeAnswer(std::optional<uint32_t> start, std::optional<uint32_t> end) : FStart(start), FEnd(end) {
    SetRangeDialogPort(this);
  }
  ~TRangeAnswer() override { SetRangeDialogPort(nullptr); }
  // The dialog is filled as a user would fill it: the start defaults to 2, the first data cluster,
  // and the end to ClusterCount + 1, the last. For example, 1000 clusters give 2..1001. The dialog
  // is assumed to be a TClusterDialog.
  TModalResult RunModal(TRangeDialog& dialog) override {
    auto& clusters = static_cast<TClusterDialog&>(dialog);
    dialog.SetEditStart(std::to_string(FStart.value_or(2)));
    dialog.SetEditEnd(std::to_string(FEnd.value_or(clusters.ClusterCount + 1)));
    return TModalResult::OK;
  }

 private:
  std::optional<uint32_t> FStart, FEnd;
};

std::set<const TFATdrive*>& SearchedDrives() {
  static std::set<const TFATdrive*> drives;
  return drives;
}

}  // namespace

TOperationReport RunLostDataSearch(TFATdrive& drive, std::optional<uint32_t> start, std::optional<uint32_t> end) {
  TRangeAnswer range(start, end);
  TOperationReport report = FindLostData(drive, &StatusDialog());
  // Marked whatever the report says, so a failed search is not repeated by a later Lost path.
  SearchedDrives().insert(&drive);
  return report;
}

bool LostDataSearched(const TFATdrive& drive) { return SearchedDrives().count(&drive) != 0; }

int RunQueuedLostDataSearches(const TSession& session, const std::vector<TQueuedLostSearch>& queue) {
  for (const auto& q : queue) {
    TFATdrive* drive = nullptr;
    if (int rc = ResolveFATVolume(session, q.Volume, drive)) return rc;
    // For example, with 1000 clusters the range must lie within 2..1001, and start 5 with end 3 is
    // refused.
    const uint32_t last = drive->ClusterCount + 1;
    if ((q.Start && (*q.Start < 2 || *q.Start > last)) || (q.End && (*q.End < 2 || *q.End > last)) ||
        (q.Start && q.End && *q.Start > *q.End)) {
      return Fail(kExitUsage, "find-lost: the cluster range must lie within 2.." + std::to_string(last) +
                                  " and start at or before its end");
    }
    // SkipBadClusters stays set on the drive after this search.
    drive->SkipBadClusters = q.SkipBad ? 1 : 0;
    const bool findFiles = AppOptions().FindLostFiles;
    // The option is changed only around this one search and restored afterwards, so one entry's
    // NoFiles does not carry over to the next.
    if (q.NoFiles) AppOptions().FindLostFiles = false;
    const TOperationReport searched = RunLostDataSearch(*drive, q.Start, q.End);
    if (!searched.Ok()) static_cast<void>(FinishWithReport("find-lost", searched, true));
    AppOptions().FindLostFiles = findFiles;
    // Cancelling one search stops the queue, and the later entries do not run.
    if (StatusDialog().Cancelled) return Fail(kExitIoErr, "find-lost: cancelled");
  }
  return kExitOk;
}

std::string ListingDate(uint16_t time, uint16_t date) {
  return FormatIsoDateTime(time, date);
}

}  // namespace cli
