#include "foundation/rangemodel.h"

#include <algorithm>

namespace pelmore {

namespace {
TRangeDialogPort* g_port = nullptr;
}

void SetRangeDialogPort(TRangeDialogPort* port) { g_port = port; }
TRangeDialogPort* RangeDialogPort() { return g_port; }

// Like a track bar control: the position stays within 0..max and the change
// handler runs only when the position really changes.
void TRangeDialog::SetStartPosition(int position) {
  position = std::clamp(position, 0, kTrackMax);
  if (position == FStartPos) return;
  FStartPos = position;
  StartChanged();
}

void TRangeDialog::SetEndPosition(int position) {
  position = std::clamp(position, 0, kTrackMax);
  if (position == FEndPos) return;
  FEndPos = position;
  EndChanged();
}

bool TRangeDialog::RunExecute() {
  FormActivate();
  if (!g_port || g_port->RunModal(*this) != TModalResult::OK) return false;
  StoreEdits();
  return true;
}

}  // namespace pelmore
