// Where both front ends find the help pages: beside the installed program, or
// in the build tree, never in the current folder.
#pragma once

#include <string>
#include <vector>

namespace pelmore {

// The places looked at, in order, for a program in `exeDir`:
//   <exeDir>/../share/doc/pelmore/help/index.html   (installed)
//   <exeDir>/help/index.html                        (build tree: copied at build time)
//   <source tree>/docs/help/index.html              (compiled in; a build run from its tree)
std::vector<std::string> HelpIndexCandidates(const std::string& exeDir);

// The first candidate that is a readable file, or "" when there is none.
std::string FindHelpIndex(const std::string& exeDir);

// The folder of the running program (from /proc/self/exe), or "" when unknown.
std::string ExecutableDir();

}  // namespace pelmore
