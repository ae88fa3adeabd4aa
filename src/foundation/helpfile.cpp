/*
 * Builds the list of places a help index may sit, from the running program's folder and from a
 * compiled-in source folder, and returns the first one that can be read. ExecutableDir gives the
 * folder; FindHelpIndex walks HelpIndexCandidates in order and stops at the first regular file the
 * process may read.
 */
#include "foundation/helpfile.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#ifndef PELMORE_HELP_SOURCE_DIR
// An empty value leaves the source-tree candidate out of the list.
#define PELMORE_HELP_SOURCE_DIR ""
#endif

namespace pelmore {

namespace fs = std::filesystem;

std::vector<std::string> HelpIndexCandidates(const std::string& exeDir) {
  std::vector<std::string> out;
  // A relative folder would make the answer depend on the current folder.
  if (!exeDir.empty() && exeDir.front() == '/') {
    const fs::path dir(exeDir);
    out.push_back((dir / ".." / "share/doc/pelmore/help/index.html").lexically_normal().string());
    out.push_back((dir / "help/index.html").lexically_normal().string());
  }
  const std::string source = PELMORE_HELP_SOURCE_DIR;
  if (!source.empty() && source.front() == '/') out.push_back((fs::path(source) / "index.html").string());
  return out;
}

std::string FindHelpIndex(const std::string& exeDir) {
  for (const std::string& path : HelpIndexCandidates(exeDir)) {
    std::error_code ec;
    // The error_code overload turns a missing or unreachable path into false instead of an
    // exception, so the loop simply moves on.
    if (fs::is_regular_file(path, ec) && access(path.c_str(), R_OK) == 0) return path;
  }
  return {};
}

std::string ExecutableDir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  return exe.parent_path().string();
}

}  // namespace pelmore
