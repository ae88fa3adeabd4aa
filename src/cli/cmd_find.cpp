// pelmore-cli find: entries whose names match a pattern, among the deleted
// entries, the lost items and the live tree; prints the hits and can save them.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/context.h"
#include "cli/savecmd.h"
#include "cli/volpath.h"
#include "fatfs/diskfs.h"
#include "foundation/host.h"
#include "recovery/findmodel.h"
#include "recovery/findname.h"

namespace cli {

using namespace pelmore;

namespace {

// Arguments are parsed first, then the search runs by driving the find dialog model in place of a
// user and printing its hits.
int RunFind(const GlobalOptions& options, const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  TSaveArgs save;
  for (size_t i = 0; i < args.size(); ++i) {
    int rc = kExitOk;
    // ParseSaveOption returns true when it consumed the argument (and any value after it); rc then
    // carries an error, if any.
    if (ParseSaveOption("find", "--save", args, i, save, rc)) {
      if (rc) return rc;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return Fail(kExitUsage, "find: unknown option '" + args[i] + "'");
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) return Fail(kExitUsage, "usage: find VOL PATTERN [--save DIR]");
  TSession session;
  if (int rc = session.Open(options)) return rc;
  TFATdrive* drive = nullptr;
  if (int rc = ResolveFATVolume(session, positional[0], drive)) return rc;

  // The dialog is "typed into" as soon as it shows.
  TFindModel dialog;
  const std::string typed = positional[1];
  // OnShow fills in the pattern and presses Start as soon as FindByName shows the dialog; typed is
  // captured by reference and lives until this function returns.
  dialog.OnShow = [&typed](TFindModel& d) {
    d.EditName = typed;
    d.ButtonStartClick();
  };
  // The port points at a stack object, so it is set only around FindByName and cleared right
  // after.
  SetFindDialogPort(&dialog);
  std::vector<TFindHit> hits;
  const bool searched = FindByName(*drive, &hits);
  SetFindDialogPort(nullptr);
  // A false result means the dialog never started a search; no hits are listed then.
  if (!searched) return Fail(kExitDataErr, "find: the search did not start");

  std::string out = "path\tsize\tmodified\tcluster\tcondition\ttype\n";
  std::vector<TFSObject*> copies;
  for (const auto& hit : hits) {
    std::string folder = hit.Folder;
    // Folders come with backslashes and are turned into slashes, so a folder "Root\DOCS" and a
    // name "A.TXT" give the path "Root/DOCS/A.TXT".
    for (char& c : folder)
      if (c == '\\') c = '/';
    out += ListingRow(folder + "/" + ShownName(hit.Copy), hit.Copy);
    copies.push_back(hit.Copy);
  }
  // The whole listing is written at once; a short write or a failed flush is an I/O error and
  // nothing is saved.
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
    return Fail(kExitIoErr, "find: cannot write to standard output");
  // Saving needs both a destination and at least one hit; with no hits the command succeeds
  // without saving.
  if (!save.To.empty() && !copies.empty()) return SaveSelection(session, *drive, copies, false, save, "find");
  return kExitOk;
}

CommandRegistrar registrar(
    {"find", "find VOL PATTERN [--save DIR]",
     "      names matching PATTERN (\"?\" one character, \"*\" any run, letters in any case; a\n"
     "      pattern without \".\" matches anywhere in the name) among the deleted entries, the\n"
     "      lost items and the live tree, in that order; paths start with Deleted/, Lost/ or\n"
     "      Root/. Lost items are included only when a lost-data search ran in the same call:\n"
     "        pelmore-cli --image card.img find-lost 0 then find 0 PATTERN\n"
     "      --save DIR saves the hits (also --fat N, --overwrite as for save).",
     RunFind});

}  // namespace
}  // namespace cli
