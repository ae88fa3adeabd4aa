// pelmore-cli: global options and the command registry. Each command lives in a
// cmd_*.cpp file of its own and registers itself with a static CommandRegistrar.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// Exit codes of sysexits.h.
enum ExitCode : int {
  kExitOk = 0,
  kExitSkipped = 1,  // the answers to questions skipped items
  kExitUsage = 64,
  kExitDataErr = 65,
  kExitNoInput = 66,
  kExitCantCreate = 73,
  kExitIoErr = 74,
};

// Searches that "then" hands on to the commands after it: each command builds
// its own lists, so they run again right after its scan. Owned by main for the
// whole invocation.
struct TQueuedLostDriveSearch {  // find-drives DEVICE ... then
  uint32_t DeviceIndex = 0;
  uint32_t Start = 0;
  std::optional<uint32_t> End;  // default: the proposed range's end
};
struct TQueuedLostSearch {  // find-lost VOL ... then
  std::string Volume;
  std::optional<uint32_t> Start, End;
  bool SkipBad = false;
  bool NoFiles = false;
};
struct TChainedSearches {
  std::vector<TQueuedLostDriveSearch> LostDrives;
  uint32_t LostDriveRuns = 0;  // how many of them have run (whether a later command saw them)
  std::vector<TQueuedLostSearch> LostData;
};

struct GlobalOptions {
  std::vector<std::string> Images;  // --image FILE, in the order given
  bool ImagesOnly = false;          // --images-only: no real devices
  uint32_t CodePage = 0;            // --codepage N: short names read in code page N (0: the setting)
  bool Win9x = false;               // --win9x: the emulated Windows 9x access path
  bool Debug = false;               // --debug: the diagnostic log to stderr
  bool Progress = false;            // --progress: draw progress even when stderr is no terminal
  TChainedSearches* Chain = nullptr;  // searches queued by "then" (none when null)
};

struct Command {
  std::string Name;
  std::string Synopsis;  // one line for --help, e.g. "ls VOL [PATH] [-r] [--deleted]"
  std::string Help;      // further lines for --help (may be empty)
  std::function<int(const GlobalOptions&, const std::vector<std::string>& args)> Run;
};

std::vector<Command>& Commands();

struct CommandRegistrar {
  explicit CommandRegistrar(Command c) { Commands().push_back(std::move(c)); }
};

// Prints "pelmore-cli: " + message to stderr and returns code.
int Fail(int code, const std::string& message);

}  // namespace cli
