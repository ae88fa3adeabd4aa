/*
 * Builds and combines operation reports and routes low-level failures into them.
 * TOperationReport::Add counts each failure by kind and keeps up to kKeptFailures in full.
 * RecordFailure reaches a report through the innermost TReportScope. Scope constructors and
 * destructors keep a linked stack headed by gInnermost, so scopes must end in the reverse order
 * they began.
 */
#include "foundation/report.h"

#include <cstring>
#include <utility>

namespace pelmore {

namespace {
TReportScope* gInnermost = nullptr;
}

const char* FailureKindName(TFailureKind kind) {
  switch (kind) {
    case TFailureKind::Read: return "read error";
    case TFailureKind::Corrupt: return "corrupt data";
    case TFailureKind::Write: return "write error";
    case TFailureKind::SkippedByAnswer: return "skipped";
  }
  // Reached only for a value outside the enum.
  return "failure";
}

std::string DescribeFailure(const TFailure& failure) {
  std::string line = FailureKindName(failure.Kind);
  if (!failure.Path.empty()) line += ": " + failure.Path;
  if (failure.Sector != kNoSector) line += ": sector " + std::to_string(failure.Sector);
  if (failure.Cluster != 0) line += ": cluster " + std::to_string(failure.Cluster);
  if (!failure.Cause.empty()) line += ": " + failure.Cause;
  // With a cause, the system message goes in parentheses ("...: folder not created (Permission
  // denied)"); without one it follows a colon.
  if (failure.Errno != 0) line += std::string(failure.Cause.empty() ? ": " : " (") +
                                  std::strerror(failure.Errno) + (failure.Cause.empty() ? "" : ")");
  return line;
}

void TOperationReport::Add(TFailure failure) {
  // The same failure met again (a sector read twice) is one failure.
  if (!Failures.empty()) {
    const TFailure& last = Failures.back();
    if (last.Kind == failure.Kind && last.Sector == failure.Sector &&
        last.Cluster == failure.Cluster && last.Errno == failure.Errno && last.Path == failure.Path &&
        last.Cause == failure.Cause)
      return;
  }
  FKindCounts[static_cast<size_t>(failure.Kind)]++;
  if (failure.Kind == TFailureKind::SkippedByAnswer) {
    Skipped++;
  } else {
    Failed++;
  }
  // The counts keep growing past the cap; only the stored details stop.
  if (Failures.size() < kKeptFailures) Failures.push_back(std::move(failure));
}

void TOperationReport::Add(TFailureKind kind, std::string path, std::string cause, uint64_t sector,
                           int errorNumber) {
  TFailure failure;
  failure.Kind = kind;
  failure.Path = std::move(path);
  failure.Cause = std::move(cause);
  failure.Sector = sector;
  failure.Errno = errorNumber;
  Add(std::move(failure));
}

// The other report's failures are appended without the repeat check, up to the cap.
void TOperationReport::Merge(const TOperationReport& other) {
  Entries += other.Entries;
  FilesWritten += other.FilesWritten;
  Bytes += other.Bytes;
  Skipped += other.Skipped;
  Failed += other.Failed;
  Cancelled = Cancelled || other.Cancelled;
  for (size_t i = 0; i < FKindCounts.size(); ++i) FKindCounts[i] += other.FKindCounts[i];
  for (const TFailure& failure : other.Failures) {
    if (Failures.size() >= kKeptFailures) break;
    Failures.push_back(failure);
  }
}

std::string TOperationReport::Summary() const {
  std::string text;
  auto part = [&text](const std::string& p) { text += (text.empty() ? "" : ", ") + p; };
  if (Entries != 0) part(std::to_string(Entries) + " entries");
  if (FilesWritten != 0 || Bytes != 0) {
    part(std::to_string(FilesWritten) + " files written (" + std::to_string(Bytes) + " bytes)");
  }
  if (Skipped != 0) part(std::to_string(Skipped) + " skipped");
  if (Failed != 0) {
    part(std::to_string(Failed) + " failed (");
    bool first = true;
    // Skipped items already have their own part, so only the three failure kinds are listed, for
    // example "2 failed (1 read error, 1 corrupt data)".
    for (TFailureKind kind : {TFailureKind::Read, TFailureKind::Corrupt, TFailureKind::Write}) {
      if (!Has(kind)) continue;
      if (!first) text += ", ";
      first = false;
      text += std::to_string(Count(kind)) + " " + FailureKindName(kind);
    }
    text += ")";
  }
  if (Cancelled) part("cancelled");
  return text.empty() ? "nothing to do" : text;
}

TReportScope::TReportScope(TOperationReport& report) : FReport(report), FOuter(gInnermost) {
  gInnermost = this;
}

// Restores the scope this one covered, which is correct only if scopes end in reverse order.
TReportScope::~TReportScope() { gInnermost = FOuter; }

bool RecordFailure(TFailure failure) {
  if (gInnermost == nullptr) return false;
  // A layer that knows only the sector leaves Path empty, and the scope's current item fills it
  // in.
  if (failure.Path.empty()) failure.Path = gInnermost->Item();
  gInnermost->Report().Add(std::move(failure));
  return true;
}

}  // namespace pelmore
