/*
 * Turns an operation report into stderr lines and a process exit code. FinishWithReport prints the
 * kept failures, how many were not kept, and a summary line, then returns ExitCodeFor's code.
 * WorstExitCode merges the codes of two parts of one command.
 */
#include "cli/report.h"

#include <cstdio>

#include "cli/command.h"

namespace cli {

using pelmore::TFailureKind;

int ExitCodeFor(const pelmore::TOperationReport& report) {
  if (report.Has(TFailureKind::Read)) return kExitIoErr;
  if (report.Has(TFailureKind::Corrupt)) return kExitDataErr;
  if (report.Has(TFailureKind::Write)) return kExitCantCreate;
  if (report.Skipped != 0) return kExitSkipped;
  return kExitOk;
}

int WorstExitCode(int a, int b) {
  for (int code : {int{kExitIoErr}, int{kExitDataErr}, int{kExitCantCreate}}) {
    if (a == code || b == code) return code;
  }
  if (a != kExitOk && a != kExitSkipped) return a;
  if (b != kExitOk && b != kExitSkipped) return b;
  // Only 0 and the skipped code are left here, and the nonzero one wins: 0 with 1 gives 1.
  return a != kExitOk ? a : b;
}

int FinishWithReport(const std::string& command, const pelmore::TOperationReport& report,
                     bool quietWhenOk) {
  for (const auto& failure : report.Failures) {
    std::fprintf(stderr, "pelmore-cli: %s\n", pelmore::DescribeFailure(failure).c_str());
  }
  const uint64_t shown = report.Failures.size();
  // Failures holds only the kept entries, while Failed plus Skipped counts all of them. For
  // example, 3 kept of 5 failed and 2 skipped prints "4 more".
  if (shown < report.Failed + report.Skipped) {
    std::fprintf(stderr, "pelmore-cli: %llu more failures not shown\n",
                 static_cast<unsigned long long>(report.Failed + report.Skipped - shown));
  }
  if (!quietWhenOk || !report.Ok() || report.Cancelled) {
    std::fprintf(stderr, "pelmore-cli: %s: %s\n", command.c_str(), report.Summary().c_str());
  }
  return ExitCodeFor(report);
}

}  // namespace cli
