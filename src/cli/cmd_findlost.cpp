// pelmore-cli find-lost: the lost-data search of a volume; prints what it found
// in "Lost" and can save all of it.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/context.h"
#include "cli/report.h"
#include "cli/savecmd.h"
#include "cli/volpath.h"
#include "fatfs/diskfs.h"
#include "foundation/clusdlg.h"
#include "foundation/helpers.h"
#include "foundation/options.h"
#include "foundation/statusmodel.h"
#include "foundation/tsvtext.h"

namespace cli {

using namespace pelmore;

// One row per entry: path, size, modified, cluster, condition, type (dir|file).
std::string ListingRow(const std::string& path, const TFSObject* entry) {
  // Size stays "-" for folders; an entry that is neither folder nor file keeps cluster 0, no date
  // and an empty type.
  std::string size = "-", modified, type;
  uint32_t cluster = 0;
  uint8_t deleted = 0, condition = 0;
  if (auto* d = dynamic_cast<const TFATDirectory*>(entry)) {
    modified = ListingDate(d->Time, d->Date);
    cluster = d->FirstCluster;
    deleted = d->Deleted;
    condition = d->Condition;
    type = "dir";
  } else if (auto* f = dynamic_cast<const TFATFile*>(entry)) {
    size = std::to_string(f->Size);
    modified = ListingDate(f->Time, f->Date);
    cluster = f->FirstCluster;
    deleted = f->Deleted;
    condition = f->Condition;
    type = "file";
  }
  // The condition is shown only for deleted entries; a live entry prints "-" whatever its
  // condition.
  const char* state = !(deleted & kEntryDeleted) ? "-" : ConditionText(condition);
  // Only the path is escaped, so a tab or line break in a name cannot split the row.
  return EscapeTSVField(path) + "\t" + size + "\t" + modified + "\t" + std::to_string(cluster) + "\t" + state + "\t" + type + "\n";
}

namespace {

int RunFindLost(const GlobalOptions& options, const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::optional<uint32_t> start, end;
  bool skipBad = false, noFiles = false;
  TSaveArgs save;
  std::vector<std::string> then;  // the follow-up command and its arguments
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    int rc = kExitOk;
    // "then" ends parsing; every argument after it belongs to the follow-up command.
    if (a == "then") {
      then.assign(args.begin() + static_cast<long>(i) + 1, args.end());
      if (then.empty()) return Fail(kExitUsage, "find-lost: 'then' needs a command");
      break;
    } else if (ParseSaveOption("find-lost", "--save", args, i, save, rc)) {
      if (rc) return rc;
    } else if (a == "--start" || a == "--end") {
      uint32_t n = 0;
      // The value must follow and parse as an unsigned 32-bit number; i then skips past it.
      if (i + 1 >= args.size() || !TryParseUInt32(args[i + 1], n))
        return Fail(kExitUsage, "find-lost: " + a + " needs a cluster number");
      ++i;
      (a == "--start" ? start : end) = n;
    } else if (a == "--skip-bad") {
      skipBad = true;
    } else if (a == "--no-files") {
      noFiles = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return Fail(kExitUsage, "find-lost: unknown option '" + a + "'");
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 1)
    return Fail(kExitUsage, "usage: find-lost VOL [--start C] [--end C] [--skip-bad] [--no-files] [--save DIR] [then COMMAND ARGS...]");
  // With 'then', the search is queued on options.Chain with its volume, range and flags and runs
  // once the follow-up command opens its volumes; --save is refused because the finds are not
  // listed here.
  if (!then.empty()) {
    // The next command opens its own volumes; the search runs on them as soon as they are open.
    const Command* next = nullptr;
    for (const auto& c : Commands())
      if (c.Name == then[0]) next = &c;
    if (next == nullptr) return Fail(kExitUsage, "find-lost: unknown command '" + then[0] + "'");
    if (!save.To.empty()) return Fail(kExitUsage, "find-lost: --save cannot be combined with 'then'");
    if (options.Chain == nullptr) return Fail(kExitUsage, "find-lost: 'then' is not available here");
    options.Chain->LostData.push_back({positional[0], start, end, skipBad, noFiles});
    return next->Run(options, {then.begin() + 1, then.end()});
  }
  TSession session;
  if (int rc = session.Open(options)) return rc;
  TFATdrive* drive = nullptr;
  if (int rc = ResolveFATVolume(session, positional[0], drive)) return rc;
  // Data clusters are numbered 2..ClusterCount+1, so 1000 clusters give 2..1001; each given bound
  // must lie there and start must not come after end, while a missing bound is left to
  // RunLostDataSearch.
  const uint32_t last = drive->ClusterCount + 1;
  if ((start && (*start < 2 || *start > last)) || (end && (*end < 2 || *end > last)) ||
      (start && end && *start > *end)) {
    return Fail(kExitUsage, "find-lost: the cluster range must lie within 2.." + std::to_string(last) +
                                " and start at or before its end");
  }

  drive->SkipBadClusters = skipBad ? 1 : 0;
  // --no-files switches off file finding in the shared application options, not only for this
  // volume.
  if (noFiles) AppOptions().FindLostFiles = false;
  const TOperationReport report = RunLostDataSearch(*drive, start, end);
  session.ClearProgress();

  std::string out = "path\tsize\tmodified\tcluster\tcondition\ttype\n";
  std::vector<TFSObject*> found;
  // Every item in LostDir after the search is listed, with paths under "Lost/".
  for (const auto& e : *drive->LostDir->Items) {
    found.push_back(e.get());
    out += ListingRow("Lost/" + ShownName(e.get()), e.get());
  }
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
    return Fail(kExitIoErr, "find-lost: cannot write to standard output");
  // Cancellation is checked only after the listing is written, so what was found before cancelling
  // is still printed.
  if (StatusDialog().Cancelled) return Fail(kExitIoErr, "find-lost: cancelled");
  const int searched = FinishWithReport("find-lost", report);
  // Saving happens only with a destination and at least one find; the worse of the search and save
  // exit codes is returned.
  if (!save.To.empty() && !found.empty()) {
    const int saved = SaveSelection(session, *drive, found, false, save, "find-lost");
    return WorstExitCode(searched, saved);
  }
  return searched;
}

CommandRegistrar registrar(
    {"find-lost", "find-lost VOL [--start C] [--end C] [--skip-bad] [--no-files] [--save DIR] [then COMMAND ARGS...]",
     "      searches the clusters no entry accounts for: lost folders (\"cluster N\", \"... (root)\",\n"
     "      \"sector N (root)\"), among them folders whose records are all deleted and continuation\n"
     "      clusters of folders, and files by their signature (\"cluster N.JPG\"), each with the size\n"
     "      its structure gives or else the settings' default size. --skip-bad passes over clusters\n"
     "      marked bad, --no-files finds folders only. --save DIR saves everything found (also\n"
     "      --fat N, --overwrite ask|yes|no|all as for save). Lost items are reached as Lost/...\n"
     "      by ls, cat, hexdump and save. With 'then', COMMAND runs after the search and sees\n"
     "      its finds (find then lists lost items too), e.g.\n"
     "        pelmore-cli --image card.img find-lost 0 then find 0 '*.jpg'",
     RunFindLost});

}  // namespace
}  // namespace cli
