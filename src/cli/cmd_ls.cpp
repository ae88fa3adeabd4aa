// pelmore-cli ls: the entries of a folder (or one file) of a volume, in the live
// or the deleted view, optionally with everything below.
#include <cstdio>
#include <string>

#include "cli/context.h"
#include "cli/report.h"
#include "cli/volpath.h"
#include "foundation/helpers.h"
#include "foundation/tsvtext.h"

namespace cli {
namespace {

using namespace pelmore;

// Collects the listing's tab-separated rows in Out and writes them to stdout in chunks. The
// destructor writes whatever is left, but only an explicit Flush call reports whether the write
// worked.
class TListing {
 public:
  ~TListing() { Flush(); }

  // An entry that is neither a TFATDirectory nor a TFATFile adds no row. A folder's size column is
  // "-".
  void Row(const std::string& path, const TFSObject* entry) {
    if (auto* d = dynamic_cast<const TFATDirectory*>(entry)) {
      Append(path, "-", ListingDate(d->Time, d->Date), d->FirstCluster, d->Deleted,
             d->Condition, "dir");
    } else if (auto* f = dynamic_cast<const TFATFile*>(entry)) {
      Append(path, std::to_string(f->Size), ListingDate(f->Time, f->Date), f->FirstCluster,
             f->Deleted, f->Condition, "file");
    }
  }

  void Header() { Out += "path\tsize\tmodified\tcluster\tcondition\ttype\n"; }

  // Returns false if fewer bytes were written than were buffered, or if fflush fails. The buffer
  // is emptied either way.
  bool Flush() {
    const bool ok = std::fwrite(Out.data(), 1, Out.size(), stdout) == Out.size();
    Out.clear();
    return ok && std::fflush(stdout) == 0;
  }

 private:
  void Append(const std::string& path, const std::string& size, const std::string& modified,
              uint32_t cluster, uint8_t deleted, uint8_t condition, const char* type) {
    Out += EscapeTSVField(path);
    Out += '\t';
    Out += size;
    Out += '\t';
    Out += modified;
    Out += '\t';
    Out += std::to_string(cluster);
    Out += '\t';
    // Live entries show "-". When the kEntryDeleted bit is set, the column shows the text for the
    // entry's Condition.
    Out += !(deleted & kEntryDeleted) ? "-" : ConditionText(condition);
    Out += '\t';
    Out += type;
    Out += '\n';
    // Once the buffer grows past 65536 bytes it is written out in the middle of the listing, so a
    // long recursive listing is never held whole.
    if (Out.size() > (1u << 16)) Flush();
  }

  std::string Out;
};

// Passed through ForEachEntry's void* data to the row callback. It holds the listing, the folder
// the walk starts from, that folder's path as shown, and the scope and totals that each row
// updates.
struct TWalkState {
  TListing* Listing;
  const TCustomDirectory* Top;
  std::string TopShown;
  TReportScope* Scope;
  TOperationReport* Report;
};

// The "/" path of an entry below the listed folder.
std::string EntryPath(const TWalkState& s, const TFSObject* entry) {
  std::string path;
  const TCustomDirectory* parent = nullptr;
  if (auto* d = dynamic_cast<const TCustomDirectory*>(entry)) parent = d->Parent;
  if (auto* f = dynamic_cast<const TCustomFile*>(entry)) parent = f->Parent;
  // FolderPath gives the parent's path relative to Top with backslashes, which are turned into
  // "/". Example: with TopShown "/DOCS", a between part of "A\B" and an entry named x.txt, the
  // result is "/DOCS/A/B/x.txt".
  std::string between = parent ? FolderPath(parent, s.Top) : "";
  for (char& c : between)
    if (c == '\\') c = '/';
  // A shown root "/" becomes empty, so that entries of the root come out as "/x.txt" and not
  // "//x.txt".
  path = s.TopShown == "/" ? "" : s.TopShown;
  if (!between.empty()) path += "/" + between;
  return path + "/" + ShownName(entry);
}

// Reads the options, resolves VOL and PATH, then writes one row for a single file or walks the
// folder. The exit code comes from FinishWithReport unless writing to stdout fails.
int RunLs(const GlobalOptions& options, const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  bool recursive = false;
  bool deleted = false;
  for (const std::string& a : args) {
    if (a == "-r" || a == "--recursive") recursive = true;
    else if (a == "--deleted") deleted = true;
    else if (a.size() > 1 && a[0] == '-') return Fail(kExitUsage, "ls: unknown option '" + a + "'");
    else positional.push_back(a);
  }
  // Accepts VOL and at most one PATH; PATH defaults to "/".
  if (positional.empty() || positional.size() > 2)
    return Fail(kExitUsage, "usage: ls VOL [PATH] [-r] [--deleted]");
  TSession session;
  if (int rc = session.Open(options)) return rc;
  TFATdrive* drive = nullptr;
  if (int rc = ResolveFATVolume(session, positional[0], drive)) return rc;
  TVolumePath target;
  if (int rc = ResolveVolumePath(*drive, positional.size() > 1 ? positional[1] : "/", deleted, target))
    return rc;
  session.ClearProgress();

  TListing listing;
  listing.Header();
  // Reads that fail below a row are that row's (a folder whose entries are unreadable).
  TOperationReport report;
  TReportScope scope(report);
  // Read failures met before the first row are charged to the target's own path.
  scope.SetItem(target.Shown);
  if (target.File) {
    listing.Row(target.Shown, target.File);
    report.Entries++;
  } else {
    TWalkState state{&listing, target.Folder, target.Shown, &scope, &report};
    // The lambda captures nothing; it gets its state back through the data pointer.
    auto row = [](TFSObject* entry, void* data) {
      auto* s = static_cast<TWalkState*>(data);
      const std::string path = EntryPath(*s, entry);
      s->Listing->Row(path, entry);
      // The item is set after the row, so failures met while reading below this entry are reported
      // under its path.
      s->Scope->SetItem(path);
      s->Report->Entries++;
      return true;
    };
    target.Folder->ForEachEntry(row, deleted, true, recursive, &state);
  }
  // A failed write to stdout takes precedence over the report's result.
  if (!listing.Flush()) return Fail(kExitIoErr, "ls: cannot write to standard output");
  return FinishWithReport("ls", report);
}

CommandRegistrar registrar(
    {"ls", "ls VOL [PATH] [-r] [--deleted]",
     "      the entries of a folder (or one file): path, size, modified, cluster, condition, type\n"
     "      (dir|file); -r also lists everything below; --deleted reads the deleted view (folders\n"
     "      and deleted files, the deleted marker shown as the settings' replacement text).\n"
     "      A field that does not apply is \"-\".",
     RunLs});

}  // namespace
}  // namespace cli
