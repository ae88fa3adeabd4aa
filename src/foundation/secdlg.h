// Asks for the sector range of the lost-drive search.
#pragma once

#include <cstdint>

#include "foundation/rangemodel.h"

namespace pelmore {

class TSectorDialog final : public TRangeDialog {
 public:
  TSectorDialog() : TRangeDialog("Select sector range") {}

  // Set by the caller before Execute, read after it.
  uint32_t SectorCount = 0;
  uint32_t StartSector = 0;
  uint32_t EndSector = 0;  // inclusive
  uint16_t SectorBytes = 512;

  // Modal; on OK each edit that parses becomes its field. True on OK.
  bool Execute() { return RunExecute(); }

  TRangeKind Kind() const override { return TRangeKind::Sectors; }
  void FormActivate() override;
  void TrackBarStartSecChange();
  void TrackBarEndSecChange();
  void UpdateSectorSize();
  void Button1Click() { UpdateSectorSize(); }

 protected:
  void StartChanged() override { TrackBarStartSecChange(); }
  void EndChanged() override { TrackBarEndSecChange(); }
  void UpdateSize() override { UpdateSectorSize(); }
  void StoreEdits() override;
};

// The program's one sector range dialog.
TSectorDialog& SectorDialog();

}  // namespace pelmore
