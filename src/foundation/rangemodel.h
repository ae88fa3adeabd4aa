// Shared state of the two range dialogs (sectors of a device, clusters of a
// volume): two track bars 0..50, two edits and a size label. The modal part
// runs through a port that the desktop program or the command line installs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "foundation/host.h"

namespace pelmore {

class TRangeDialog;

class TRangeDialogPort {
 public:
  virtual ~TRangeDialogPort() = default;
  // Shows the dialog in its current state and lets the user work it (through
  // SetStartPosition, SetEndPosition, SetEditStart, SetEditEnd, ApplyClick);
  // answers OK or Cancel.
  virtual TModalResult RunModal(TRangeDialog& dialog) = 0;
};

// Without a port every Execute answers false (Cancel).
void SetRangeDialogPort(TRangeDialogPort* port);
TRangeDialogPort* RangeDialogPort();

enum class TRangeKind : uint8_t { Sectors, Clusters };

class TRangeDialog {
 public:
  static constexpr int kTrackMax = 50;

  virtual ~TRangeDialog() = default;
  virtual TRangeKind Kind() const = 0;
  virtual void FormActivate() = 0;

  // The controls as the user sees them.
  const std::string& Caption() const { return FCaption; }
  const std::string& GroupBox1Caption() const { return FGroupBox1; }
  const std::string& GroupBox2Caption() const { return FGroupBox2; }
  int StartPosition() const { return FStartPos; }
  int EndPosition() const { return FEndPos; }
  const std::string& EditStart() const { return FEditStart; }
  const std::string& EditEnd() const { return FEditEnd; }
  const std::string& LabelSize() const { return FLabelSize; }

  // User actions. Moving a track bar (to a new position) runs its handler.
  void SetStartPosition(int position);
  void SetEndPosition(int position);
  void SetEditStart(const std::string& text) { FEditStart = text; }
  void SetEditEnd(const std::string& text) { FEditEnd = text; }
  void ApplyClick() { UpdateSize(); }  // "Apply"

 protected:
  explicit TRangeDialog(std::string caption) : FCaption(std::move(caption)) {}
  virtual void StartChanged() = 0;
  virtual void EndChanged() = 0;
  virtual void UpdateSize() = 0;
  // FormActivate, the port, then on OK the parsed edits are stored.
  bool RunExecute();
  virtual void StoreEdits() = 0;

  std::string FCaption;
  std::string FGroupBox1;
  std::string FGroupBox2;
  int FStartPos = 0;
  int FEndPos = kTrackMax;
  std::string FEditStart;
  std::string FEditEnd;
  std::string FLabelSize;
};

}  // namespace pelmore
