// How the command line shows an operation's report: an exit code, each kept
// failure on a line of its own and one summary line on stderr.
#pragma once

#include <string>

#include "foundation/report.h"

namespace cli {

// 74 for any read error, else 65 for corrupt data, else 73 for a write error,
// else 1 when answers skipped items, else 0.
int ExitCodeFor(const pelmore::TOperationReport& report);

// The code that wins when two parts of a command end differently (74 over 65
// over 73 over 1; any other failure code over 0).
int WorstExitCode(int a, int b);

// Prints the failures and "pelmore-cli: COMMAND: SUMMARY" on stderr (nothing
// when the report holds no failure and `quietWhenOk`); returns ExitCodeFor.
int FinishWithReport(const std::string& command, const pelmore::TOperationReport& report,
                     bool quietWhenOk = true);

}  // namespace cli
