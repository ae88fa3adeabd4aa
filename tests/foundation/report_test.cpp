/*
 * Tests failure accounting. TOperationReport::Add counts skipped items apart from failures and
 * tallies failures by kind, while keeping only the first kKeptFailures entries. Merge adds one
 * report's counts into another, and Summary and DescribeFailure turn them into text. TReportScope
 * objects form a stack: RecordFailure sends a failure to the innermost open scope, tagged with
 * that scope's current item, and returns false when no scope is open.
 */
#include "foundation/report.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace pelmore {
namespace {

TEST(OperationReport, CountsByKindAndKeepsOnlyTheFirstFailures) {
  TOperationReport report;
  report.Add(TFailureKind::SkippedByAnswer, "/A.TXT", "exists");
  // kKeptFailures + 5 read failures are added, so the counts go past the cap on the kept list.
  for (size_t i = 0; i < TOperationReport::kKeptFailures + 5; ++i) {
    report.Add(TFailureKind::Read, "/B.TXT", "", 100 + i, EIO);
  }
  report.Add(TFailureKind::Corrupt, "/C", "cluster chain loops");
  EXPECT_EQ(report.Skipped, 1u);
  // Failed counts the read and corrupt failures; the skipped answer is counted apart.
  EXPECT_EQ(report.Failed, TOperationReport::kKeptFailures + 6);
  EXPECT_EQ(report.Count(TFailureKind::Read), TOperationReport::kKeptFailures + 5);
  EXPECT_TRUE(report.Has(TFailureKind::Corrupt));
  EXPECT_FALSE(report.Has(TFailureKind::Write));
  EXPECT_EQ(report.Failures.size(), TOperationReport::kKeptFailures);
  EXPECT_FALSE(report.Ok());

  TOperationReport total;
  total.FilesWritten = 2;
  total.Merge(report);
  EXPECT_EQ(total.Count(TFailureKind::Corrupt), 1u);
  EXPECT_EQ(total.Failed, report.Failed);
  // Merge keeps the target's own FilesWritten.
  EXPECT_EQ(total.FilesWritten, 2u);
  EXPECT_NE(total.Summary().find("1 skipped"), std::string::npos);
  EXPECT_NE(total.Summary().find("1 corrupt data"), std::string::npos);
}

TEST(OperationReport, DescribesPositionAndSystemMessage) {
  TFailure f;
  f.Kind = TFailureKind::Read;
  f.Path = "/DIR/FILE.TXT";
  f.Sector = 2113;
  f.Errno = EIO;
  EXPECT_EQ(DescribeFailure(f), "read error: /DIR/FILE.TXT: sector 2113: Input/output error");
}

TEST(ReportScope, InnermostScopeTakesFailuresWithItsItem) {
  // With no scope open, nothing is recorded.
  EXPECT_FALSE(RecordFailure({}));  // no operation asked
  TOperationReport outer, inner;
  {
    TReportScope a(outer);
    a.SetItem("/OUTER");
    {
      TReportScope b(inner);
      b.SetItem("/INNER/X");
      TFailure f;
      f.Sector = 7;
      EXPECT_TRUE(RecordFailure(f));
    }
    // Once b has ended, a is the innermost scope again and tags the failure with /OUTER.
    EXPECT_TRUE(RecordFailure({}));
  }
  EXPECT_FALSE(RecordFailure({}));
  ASSERT_EQ(inner.Failures.size(), 1u);
  EXPECT_EQ(inner.Failures[0].Path, "/INNER/X");
  ASSERT_EQ(outer.Failures.size(), 1u);
  EXPECT_EQ(outer.Failures[0].Path, "/OUTER");
}

}  // namespace
}  // namespace pelmore
