// Shared by the commands that save (save, find-lost, find) and list entries.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/context.h"
#include "fatfs/diskfs.h"
#include "foundation/host.h"

namespace cli {

// Options shared by the commands that save: --to DIR (or --save DIR), --fat N,
// --overwrite ask|yes|no|all.
struct TSaveArgs {
  std::string To;
  std::string Fat;  // empty: the entry the destination dialog preselects
  std::optional<pelmore::TModalResult> Overwrite;
};

// Takes args[i] (and its value) when it is one of the save options; true then.
// On a bad value rc is set to the usage exit code.
bool ParseSaveOption(const char* command, const char* toOption, const std::vector<std::string>& args,
                     size_t& i, TSaveArgs& out, int& rc);

// Saves the selected entries through the engine's save operation.
int SaveSelection(TSession& session, pelmore::TFATdrive& drive,
                  const std::vector<pelmore::TFSObject*>& selection, bool deletedView,
                  const TSaveArgs& args, const char* command);

// One row per entry: path, size, modified, cluster, condition, type (dir|file).
std::string ListingRow(const std::string& path, const pelmore::TFSObject* entry);

}  // namespace cli
