/*
 * Keeps the dialog's edits and size label in step with its two track bars. Each bar position maps
 * onto the cluster range, and every change recomputes the size label from the edits.
 */
#include "foundation/clusdlg.h"

#include "foundation/helpers.h"

namespace pelmore {

void TClusterDialog::FormActivate() {
  FGroupBox1 = "Start cluster (min. 2)";
  FGroupBox2 = "End cluster (max. " + std::to_string(static_cast<uint64_t>(ClusterCount) + 1) + ")";
  TrackBarStartClusChange();
  TrackBarEndClusChange();
  updateSize();
}

void TClusterDialog::TrackBarStartClusChange() {
  if (FStartPos > FEndPos) return;
  const double span = static_cast<double>(ClusterCount) - 2;
  // Position 0 gives cluster 2 and kTrackMax gives ClusterCount; the end bar adds 3 instead, so
  // its ends are 3 and ClusterCount + 1.
  FEditStart = std::to_string(RoundHalfEven(FStartPos / static_cast<double>(kTrackMax) * span) + 2);
  updateSize();
}

void TClusterDialog::TrackBarEndClusChange() {
  if (FEndPos < FStartPos) return;
  const double span = static_cast<double>(ClusterCount) - 2;
  FEditEnd = std::to_string(RoundHalfEven(FEndPos / static_cast<double>(kTrackMax) * span) + 3);
  updateSize();
}

void TClusterDialog::updateSize() {
  uint32_t start = 0, end = 0;
  if (!TryParseUInt32(FEditStart, start) || !TryParseUInt32(FEditEnd, end)) return;
  const double n = static_cast<double>(end) - start + 1;
  // The cluster count times ClusterBytes, shown in MB: 2048 clusters of 512 bytes give 1 MB.
  FLabelSize = std::to_string(RoundHalfEven(n / 1024 * ClusterBytes / 1024)) + " MB";
}

void TClusterDialog::StoreEdits() {
  uint32_t v = 0;
  if (TryParseUInt32(FEditStart, v)) StartCluster = v;
  if (TryParseUInt32(FEditEnd, v)) EndCluster = v;
}

TClusterDialog& ClusterDialog() {
  static TClusterDialog dialog;
  return dialog;
}

}  // namespace pelmore
