// pelmore-cli cat: the raw content of one file of a volume on standard output.
#include <cstdio>
#include <functional>

#include "cli/context.h"
#include "cli/volpath.h"

namespace cli {

namespace {

// VOL PATH [--fat N] [--deleted].
int ParseFileCommand(const char* name, const std::vector<std::string>& args,
                     std::vector<std::string>& positional, std::string& fat, bool& deleted) {
  // Options may come before, between or after VOL and PATH; a lone "-" counts as a positional
  // argument because an option needs more than one character.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--fat") {
      // The argument after "--fat" becomes its value whatever it holds; it is checked as a number
      // only later, by ParseFATChoice.
      if (i + 1 >= args.size()) return Fail(kExitUsage, std::string(name) + ": --fat needs a number");
      fat = args[++i];
    } else if (a.rfind("--fat=", 0) == 0) {
      fat = a.substr(6);
    } else if (a == "--deleted") {
      deleted = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return Fail(kExitUsage, std::string(name) + ": unknown option '" + a + "'");
    } else {
      positional.push_back(a);
    }
  }
  // Exactly VOL and PATH are required; any other count is a usage error.
  if (positional.size() != 2)
    return Fail(kExitUsage, std::string("usage: ") + name + " VOL PATH [--fat N] [--deleted]");
  return kExitOk;
}

}  // namespace

// Each step returns its nonzero exit code and stops there, so the session, the FAT volume, the
// file and then the FAT choice are resolved in this order before any content reaches sink.
int StreamFileCommand(const char* name, const GlobalOptions& options,
                      const std::vector<std::string>& args,
                      const std::function<bool(const uint8_t*, size_t)>& sink) {
  std::vector<std::string> positional;
  std::string fat;
  bool deleted = false;
  if (int rc = ParseFileCommand(name, args, positional, fat, deleted)) return rc;
  TSession session;
  if (int rc = session.Open(options)) return rc;
  pelmore::TFATdrive* drive = nullptr;
  if (int rc = ResolveFATVolume(session, positional[0], drive)) return rc;
  TVolumePath target;
  if (int rc = ResolveFileArgument(*drive, positional[1], deleted, target)) return rc;
  uint8_t choice = 0;
  // The FAT choice is parsed only after the file is resolved, because it depends on whether the
  // file was found in the deleted view.
  if (int rc = ParseFATChoice(*drive, fat, target.DeletedView, choice)) return rc;
  session.ClearProgress();
  return ReadFileContent(*drive, *target.File, choice, target.Shown, sink, name);
}

namespace {

int RunCat(const GlobalOptions& options, const std::vector<std::string>& args) {
  // The sink reports success only when every byte of the chunk reached standard output.
  const int rc = StreamFileCommand("cat", options, args, [](const uint8_t* data, size_t size) {
    return std::fwrite(data, 1, size, stdout) == size;
  });
  // Standard output is flushed even after a failure; a flush error replaces the exit code only
  // when the command itself succeeded, so an earlier failure code is kept.
  if (std::fflush(stdout) != 0 && rc == kExitOk)
    return Fail(kExitIoErr, "cannot write to standard output");
  return rc;
}

CommandRegistrar registrar(
    {"cat", "cat VOL PATH [--fat N] [--deleted]",
     "      the raw content of a file on standard output. A deleted file is found by its shown\n"
     "      name when no live file has the path (--deleted: only among deleted files).\n"
     "      --fat 0 takes the clusters after the first one in disk order (for deleted files),\n"
     "      --fat k follows FAT copy k; the default is 0 for a deleted file, else the\n"
     "      volume's own FAT.",
     RunCat});

}  // namespace
}  // namespace cli
