// Paths inside a FAT volume for the command line: "/"-separated from the root,
// read in the live view or in the deleted view (folders plus deleted files,
// names as FixDeletedName shows them).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/context.h"
#include "fatfs/diskfs.h"

namespace cli {

struct TVolumePath {
  pelmore::TFATDirectory* Folder = nullptr;  // set when the path names a folder (or the root)
  pelmore::TFATFile* File = nullptr;         // set when it names a file
  std::string Shown;                         // the path as listings print it, "/" for the root
  bool DeletedView = false;                  // found in the deleted view
};

// The FAT volume of an index argument, opened and browsable. On failure a
// one-line message is printed and the exit code returned.
int ResolveFATVolume(const TSession& session, const std::string& index, pelmore::TFATdrive*& drive);

// Resolves `path` in the volume. Each component matches an entry by its shown
// name, exactly or else ignoring ASCII case; the first match wins. Missing
// entries give kExitNoInput after a message naming the path.
int ResolveVolumePath(pelmore::TFATdrive& drive, const std::string& path, bool deletedView,
                      TVolumePath& result);

// The name of an entry as listings show it.
std::string ShownName(const pelmore::TFSObject* entry);

// Parses "--fat N" for a volume: 0 = consecutive clusters, k = FAT copy k.
// Without the option the volume's own choice is taken.
int ParseFATChoice(const pelmore::TFATdrive& drive, const std::string& text, uint8_t& choice);
// The same; without the option the choice the desktop program preselects: 0 for
// an entry of the deleted view, else the volume's own FATCopy.
int ParseFATChoice(const pelmore::TFATdrive& drive, const std::string& text, bool deletedView,
                   uint8_t& choice);

// Reads a file's content in 64 KiB pieces and hands them to sink (false from it
// stops with kExitIoErr). Unreadable sectors reach sink as zeros; they and a
// damaged chain are reported on stderr under the command's name, and the
// result is the exit code of the worst of them.
int ReadFileContent(pelmore::TFATdrive& drive, const pelmore::TFATFile& file, uint8_t fatChoice,
                    const std::string& shown,
                    const std::function<bool(const uint8_t* data, size_t size)>& sink,
                    const char* command);

// Resolves a file argument: in the live view, else (or with forceDeleted only)
// in the deleted view.
int ResolveFileArgument(pelmore::TFATdrive& drive, const std::string& path, bool forceDeleted,
                        TVolumePath& result);

// "Lost/..." paths: the first component "Lost" names the items of a lost-data
// search. Without a search earlier in this run one over the whole volume runs
// first.

// Runs the lost-data search with a cluster range (by default the whole volume).
[[nodiscard]] pelmore::TOperationReport RunLostDataSearch(pelmore::TFATdrive& drive, std::optional<uint32_t> start,
                                                          std::optional<uint32_t> end);
bool LostDataSearched(const pelmore::TFATdrive& drive);

// "find-lost VOL ... then COMMAND": the queued searches run again as soon as
// COMMAND has opened the volumes, so that COMMAND sees what they found. kExitOk
// or an exit code after a message.
int RunQueuedLostDataSearches(const TSession& session, const std::vector<TQueuedLostSearch>& queue);

// A FAT date and time for listings; "-" for an entry without a date.
std::string ListingDate(uint16_t time, uint16_t date);

}  // namespace cli
