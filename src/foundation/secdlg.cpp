/*
 * Maps a sector range onto the dialog's 0..50 track bars and back. FormActivate sets the captions
 * and moves the bars to the stored range. The bar handlers may write rounded sectors into the
 * edits, so FormActivate then overwrites both edits with the exact values. The bar handlers and
 * Apply recompute the size label, and after OK StoreEdits copies each edit that parses back into
 * its field.
 */
#include "foundation/secdlg.h"

#include <algorithm>
#include <string>

#include "foundation/helpers.h"

namespace pelmore {

namespace {

// The highest selectable sector; an empty device offers sector 0 only.
uint32_t LastSector(uint32_t count) { return count == 0 ? 0 : count - 1; }

// The device fraction times 50, rounded half to even and capped at 50: sector 100 of 1000 gives
// position 5.
int Position(uint32_t sector, uint32_t count) {
  if (count == 0) return 0;
  return static_cast<int>(std::min<int64_t>(
      RoundHalfEven(static_cast<double>(sector) / count * TRangeDialog::kTrackMax),
      TRangeDialog::kTrackMax));
}

}  // namespace

void TSectorDialog::FormActivate() {
  FGroupBox1 = "Start sector (min. 0)";
  FGroupBox2 = "End sector (max. " + std::to_string(LastSector(SectorCount)) + ")";
  SetStartPosition(Position(StartSector, SectorCount));
  SetEndPosition(Position(EndSector, SectorCount));
  FEditStart = std::to_string(StartSector);
  FEditEnd = std::to_string(EndSector);
  UpdateSectorSize();
}

void TSectorDialog::TrackBarStartSecChange() {
  // A start bar past the end bar leaves the edit unchanged. Bar 25 on a device of 1001 sectors
  // gives 25/50 × 1000 = sector 500.
  if (FStartPos > FEndPos) return;
  FEditStart = std::to_string(RoundHalfEven(static_cast<double>(FStartPos) / kTrackMax *
                                            LastSector(SectorCount)));
  UpdateSectorSize();
}

void TSectorDialog::TrackBarEndSecChange() {
  if (FEndPos < FStartPos) return;
  FEditEnd = std::to_string(RoundHalfEven(static_cast<double>(FEndPos) / kTrackMax *
                                          LastSector(SectorCount)));
  UpdateSectorSize();
}

void TSectorDialog::UpdateSectorSize() {
  uint32_t start = 0, end = 0;
  if (!TryParseUInt32(FEditStart, start) || !TryParseUInt32(FEditEnd, end)) return;
  // Both ends count: 0..2047 at 512 bytes is 2048 sectors, which is 1 MB. From 1000 MB up the
  // label switches to GB.
  const double n = static_cast<double>(end) - start + 1;
  const double megabytes = n / 1024 * SectorBytes / 1024;
  FLabelSize = megabytes >= 1000 ? FormatFloat2(megabytes / 1024) + " GB"
                                 : FormatFloat2(megabytes) + " MB";
}

void TSectorDialog::StoreEdits() {
  uint32_t v = 0;
  if (TryParseUInt32(FEditStart, v)) StartSector = v;
  if (TryParseUInt32(FEditEnd, v)) EndSector = v;
}

TSectorDialog& SectorDialog() {
  static TSectorDialog dialog;
  return dialog;
}

}  // namespace pelmore
