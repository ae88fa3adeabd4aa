// What an operation did and what went wrong on the way: counts, and every
// failure with its kind, position and the item it hit. Listing, reading,
// saving and the two searches return one; front ends turn it into their own
// messages (the command line: an exit code and a summary line).
//
// Layers that only know the sector (a device read) record into the report of
// the operation running now through TReportScope; the scope supplies the path
// of the item being worked on.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pelmore {

enum class TFailureKind : uint8_t {
  Read,             // the source could not be read (a sector, a device)
  Corrupt,          // on-disk data that cannot be right (a looping chain, a bad cluster number)
  Write,            // the destination could not be written (a file, a folder)
  SkippedByAnswer,  // the user's answer (or a question nobody could answer) skipped the item
};
constexpr int kFailureKinds = 4;

constexpr uint64_t kNoSector = UINT64_MAX;

struct TFailure {
  TFailureKind Kind = TFailureKind::Read;
  uint64_t Sector = kNoSector;  // absolute device sector, when one is known
  uint32_t Cluster = 0;         // 0 = none (valid clusters start at 2)
  int Errno = 0;                // the system's error number, when one is known
  std::string Path;             // the item ("/DIR/FILE.TXT", "Lost/cluster 12"), or the device
  std::string Cause;            // a few words: "cluster chain loops", "folder not created"
};

// One line: kind, path, position and cause ("read error: /A/B.TXT: sector 2113:
// Input/output error").
std::string DescribeFailure(const TFailure& failure);
const char* FailureKindName(TFailureKind kind);  // "read error", "corrupt data", ...

class [[nodiscard]] TOperationReport {
 public:
  // Only the first failures are kept in full; the counts go on (a wrecked disk
  // can fail on every sector).
  static constexpr size_t kKeptFailures = 1000;

  uint64_t Entries = 0;       // entries listed or visited
  uint64_t FilesWritten = 0;  // files saved complete
  uint64_t Bytes = 0;         // bytes written (or read, for a read)
  uint64_t Skipped = 0;       // items skipped by an answer
  uint64_t Failed = 0;        // failures other than skipped items
  bool Cancelled = false;     // the user stopped the operation
  std::vector<TFailure> Failures;

  void Add(TFailure failure);
  void Add(TFailureKind kind, std::string path, std::string cause, uint64_t sector = kNoSector,
           int errorNumber = 0);
  // Adds the other report's counts and failures (a sub-operation's).
  void Merge(const TOperationReport& other);

  uint64_t Count(TFailureKind kind) const { return FKindCounts[static_cast<size_t>(kind)]; }
  bool Has(TFailureKind kind) const { return Count(kind) != 0; }
  bool Ok() const { return Failed == 0 && Skipped == 0; }

  // "12 files written (4096 bytes), 1 skipped, 2 failed (1 read error, 1 corrupt data)".
  std::string Summary() const;

 private:
  std::array<uint64_t, kFailureKinds> FKindCounts{};
};

// Collects the failures that low layers record while an operation runs.
// Scopes nest; a failure goes to the innermost one. Not thread-safe (the
// engine runs on one thread).
class TReportScope {
 public:
  explicit TReportScope(TOperationReport& report);
  ~TReportScope();
  TReportScope(const TReportScope&) = delete;
  TReportScope& operator=(const TReportScope&) = delete;

  // The item being worked on; failures recorded without a path get it.
  void SetItem(std::string path) { FItem = std::move(path); }
  const std::string& Item() const { return FItem; }
  TOperationReport& Report() { return FReport; }

 private:
  TOperationReport& FReport;
  std::string FItem;
  TReportScope* FOuter;
};

// Records a failure in the innermost scope (its item fills an empty path);
// without a scope it is dropped, since no operation asked for a report.
// True when a scope took it.
bool RecordFailure(TFailure failure);

}  // namespace pelmore
