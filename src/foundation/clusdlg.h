// Asks for the cluster range of the lost-data search.
#pragma once

#include <cstdint>

#include "foundation/rangemodel.h"

namespace pelmore {

class TClusterDialog final : public TRangeDialog {
 public:
  TClusterDialog() : TRangeDialog("Select cluster range") {}

  // Set by the caller before Execute, read after it. Clusters run from 2 to
  // ClusterCount + 1.
  uint32_t ClusterCount = 0;
  uint32_t StartCluster = 2;
  uint32_t EndCluster = 2;  // inclusive
  uint32_t ClusterBytes = 512;  // wide enough for 65536-byte clusters

  // Modal; on OK each edit that parses becomes its field. True on OK.
  bool Execute() { return RunExecute(); }

  TRangeKind Kind() const override { return TRangeKind::Clusters; }
  void FormActivate() override;
  void TrackBarStartClusChange();
  void TrackBarEndClusChange();
  void updateSize();
  void Button1Click() { updateSize(); }

 protected:
  void StartChanged() override { TrackBarStartClusChange(); }
  void EndChanged() override { TrackBarEndClusChange(); }
  void UpdateSize() override { updateSize(); }
  void StoreEdits() override;
};

// The program's one cluster range dialog.
TClusterDialog& ClusterDialog();

}  // namespace pelmore
