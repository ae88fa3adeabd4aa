// pelmore-cli save: copies files and folders of a volume (live or deleted) into a
// folder, through the same save operation as the desktop program.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/context.h"
#include "cli/report.h"
#include "cli/savecmd.h"
#include "cli/volpath.h"
#include "fatfs/diskfs.h"
#include "foundation/consolehost.h"
#include "foundation/host.h"
#include "recovery/dirselmodel.h"
#include "recovery/save.h"

namespace cli {

using namespace pelmore;

// Consumes one save option at args[i]: the destination option named by toOption, --fat or
// --overwrite. It returns true when args[i] was one of these, with i moved past the option's
// value. A missing or bad value sets rc after its message is printed, so a caller must check rc
// whenever the result is true.
bool ParseSaveOption(const char* command, const char* toOption, const std::vector<std::string>& args,
                     size_t& i, TSaveArgs& out, int& rc) {
  const std::string& a = args[i];
  auto value = [&](std::string& v) {
    if (i + 1 >= args.size()) {
      rc = Fail(kExitUsage, std::string(command) + ": " + a + " needs a value");
      return false;
    }
    v = args[++i];
    return true;
  };
  // The result of value is ignored here: without a value, rc is set and the option still counts as
  // consumed.
  if (a == toOption) {
    value(out.To);
    return true;
  }
  if (a == "--fat") {
    value(out.Fat);
    return true;
  }
  if (a == "--overwrite") {
    std::string v;
    if (!value(v)) return true;
    // An empty result means the word was not accepted, which the next line turns into a usage
    // error.
    out.Overwrite = ParseOverwritePolicy(v);
    if (!out.Overwrite) rc = Fail(kExitUsage, std::string(command) + ": --overwrite takes ask, yes, no or all");
    return true;
  }
  return false;
}

// Saves the selection into args.To as the desktop program's save command does.
int SaveSelection(TSession& session, TFATdrive& drive, const std::vector<TFSObject*>& selection,
                  bool deletedView, const TSaveArgs& args, const char* command) {
  // -1 means that no --fat was given. The dialog's own ItemIndex is then kept as the FAT choice.
  int fat = -1;
  if (!args.Fat.empty()) {
    uint8_t choice = 0;
    if (int rc = ParseFATChoice(drive, args.Fat, choice)) return rc;
    fat = choice;
  }
  std::error_code ec;
  // Errors from creating the folder are kept in ec rather than thrown. The is_directory check
  // decides the outcome, so a folder that already exists passes, while an existing path that is
  // not a folder fails with "not a folder".
  std::filesystem::create_directories(args.To, ec);
  if (!std::filesystem::is_directory(args.To)) {
    return Fail(kExitCantCreate, std::string(command) + ": cannot create folder '" + args.To + "'" +
                                     (ec ? ": " + ec.message() : ": not a folder"));
  }
  session.ConsoleHost().Answers.YesNoAll = args.Overwrite.value_or(TModalResult::None);
  // Stands in for the folder-selection dialog during SaveItems, filling in the target folder and
  // the FAT choice. The lambda captures args and fat by reference, so it is cleared right after
  // SaveItems returns.
  SetDirSelectPort([&](TDirSelectModel& dialog) {
    dialog.FolderPath = args.To;
    dialog.FATChoice = fat >= 0 ? fat : dialog.ItemIndex;
    return true;
  });
  const TOperationReport report = SaveItems(drive, selection, deletedView);
  SetDirSelectPort({});
  session.ClearProgress();
  // The counts of the save just run. Their warnings are printed before FinishWithReport writes the
  // summary.
  const TSaveSummary& summary = LastSaveSummary();
  if (summary.Overwritten > 0) {
    std::fprintf(stderr, "pelmore-cli: %s: %llu saved file(s) are overwritten: a live file owns their first cluster now\n",
                 command, static_cast<unsigned long long>(summary.Overwritten));
  }
  if (summary.Short > 0) {
    std::fprintf(stderr, "pelmore-cli: %s: %llu saved file(s) end early: the volume has no more free clusters for them\n",
                 command, static_cast<unsigned long long>(summary.Short));
  }
  return FinishWithReport(command, report);
}

namespace {

int RunSave(const GlobalOptions& options, const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  TSaveArgs save;
  bool deleted = false;
  for (size_t i = 0; i < args.size(); ++i) {
    int rc = kExitOk;
    // Save options are tried first, so --to, --fat and --overwrite consume their values before the
    // check for unknown options.
    if (ParseSaveOption("save", "--to", args, i, save, rc)) {
      if (rc) return rc;
    } else if (args[i] == "--deleted") {
      deleted = true;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return Fail(kExitUsage, "save: unknown option '" + args[i] + "'");
    } else {
      positional.push_back(args[i]);
    }
  }
  // Needs VOL, at least one PATH, and a non-empty --to.
  if (positional.size() < 2 || save.To.empty()) {
    return Fail(kExitUsage, "usage: save VOL PATH... --to DIR [--deleted] [--fat N] [--overwrite ask|yes|no|all]");
  }
  TSession session;
  if (int rc = session.Open(options)) return rc;
  TFATdrive* drive = nullptr;
  if (int rc = ResolveFATVolume(session, positional[0], drive)) return rc;

  std::vector<TFSObject*> selection;
  for (size_t k = 1; k < positional.size(); ++k) {
    TVolumePath target;
    if (int rc = ResolveVolumePath(*drive, positional[k], deleted, target)) return rc;
    // When a path resolves to a file, the file is taken and any folder in the result is ignored.
    if (target.File != nullptr) {
      selection.push_back(target.File);
    } else if (target.Folder == drive->RootDir || target.Folder == drive->DeletedDir) {
      // The root stands for its entries, as if all rows of its list were selected.
      if (target.Folder->Items == nullptr) target.Folder->ReadEntries(deleted, deleted);
      // If reading still leaves Items null, the root adds nothing to the selection.
      if (target.Folder->Items != nullptr) {
        for (const auto& e : *target.Folder->Items) selection.push_back(e.get());
      }
    } else if (target.Folder != nullptr) {
      // Any other folder is selected as a whole, to be saved with everything below it.
      selection.push_back(target.Folder);
    }
  }
  return SaveSelection(session, *drive, selection, deleted, save, "save");
}

CommandRegistrar registrar(
    {"save", "save VOL PATH... --to DIR [--deleted] [--fat N] [--overwrite ask|yes|no|all]",
     "      copies files and folders (recursively) into DIR, which is created if missing. PATH\n"
     "      \"/\" stands for every entry of the root. --deleted reads the paths in the deleted view:\n"
     "      a folder then keeps only its deleted files. --fat 0 takes the clusters after the first\n"
     "      in disk order, k follows FAT copy k; the default is 0 with --deleted, else the\n"
     "      volume's FAT. --overwrite answers the questions about existing files and folders\n"
     "      (no on a folder ends the save); without it they are asked on a terminal, else no.",
     RunSave});

}  // namespace
}  // namespace cli
