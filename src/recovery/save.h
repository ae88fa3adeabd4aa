// Saving recovered files: the only code that writes files, and only below the
// folder the user chose. The source volume is only read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fatfs/clusterorder.h"
#include "foundation/report.h"

namespace pelmore {

class TFATdrive;
class TFATDirectory;
class TFATFile;
class TFSObject;
class TListView;
class TStatusDialog;

// Size of one copy step.
inline constexpr uint32_t kSaveBufferSize = 65536;

// The volume's save command for the entry list: the selected rows are saved.
// The deleted view is in force when the rows' folder is "Deleted" or below it.
TOperationReport SaveItems(TFATdrive& drive, TListView& list);

// The same for a selection of entries (files and folders of this volume, in
// order). Asks for the destination and FAT choice through DirSelectDialog().
// The report counts the files written and their bytes, and names every failure:
// a source that could not be read or is damaged (a chain that breaks or loops),
// a file or folder that could not be written, an item skipped by an answer.
TOperationReport SaveItems(TFATdrive& drive, const std::vector<TFSObject*>& selection, bool deletedView);

// The report of the last save, for callers that reach the save through the
// volume's save command (which returns nothing).
const TOperationReport& LastSaveReport();

// Whether the folder is "Deleted" or lies below it.
bool IsInDeletedView(const TFATdrive& drive, const TFSObject* entry);

// The FAT list of the destination dialog and the entry to preselect.
std::vector<std::string> FATChoiceList(const TFATdrive& drive);
int PreselectedFATChoice(const TFATdrive& drive, bool deletedView);

// Saves a folder (recursively when recurse) into destinationParent, which ends in
// "/". False means that the whole save ends (No on the folder prompt, Cancel).
bool SaveFolder(TFATDirectory& folder, const std::string& destinationParent, bool& replaceFiles,
                bool& mergeFolders, TStatusDialog* dialog, uint8_t fatChoice, bool recurse,
                bool deletedMode, bool onlyDeleted);

// Saves one file into destinationFolder (ending in "/"), asking before it
// replaces an existing file unless replaceFiles.
void SaveFile(TFATFile& file, const std::string& destinationFolder, uint8_t fatChoice,
              TStatusDialog* dialog, bool& replaceFiles);

// Copies the file's content to destinationFolder + its saved name, replacing a
// file of that name. The dialog may be null (no progress, no Cancel). True when
// the copy is complete; on any failure nothing of it stays behind.
bool SaveContent(TFATFile& file, const std::string& destinationFolder, uint8_t fatChoice,
                 TStatusDialog* dialog);

// Counts of the last save started by SaveItems.
struct TSaveSummary {
  uint64_t Files = 0;        // files saved complete
  uint64_t Overwritten = 0;  // of them, deleted files whose first cluster a live file owns now
  uint64_t Short = 0;        // of them, files whose clusters ran out before their size
};
const TSaveSummary& LastSaveSummary();

// The name an entry is saved under: FixDeletedName, then "/", "\" and NUL
// become "_", and ".", ".." or an empty name get a harmless replacement.
std::string SavedName(const std::string& storedName);

}  // namespace pelmore
