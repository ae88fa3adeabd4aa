// The sector and cluster range dialogs drawn with Qt over the engine's
// TRangeDialog logic (track bars 0..50, edits, size label).
#pragma once

#include <QDialog>

#include "foundation/rangemodel.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace pelmore::ui {

class TRangeForm : public QDialog, public TRangeDialogPort {
  Q_OBJECT
 public:
  explicit TRangeForm(QWidget* parent = nullptr);
  TModalResult RunModal(TRangeDialog& dialog) override;

  QGroupBox* GroupBox1;
  QGroupBox* GroupBox2;
  QSlider* TrackBarStart;
  QSlider* TrackBarEnd;
  QLineEdit* EditStart;
  QLineEdit* EditEnd;
  QLabel* LabelSize;
  // The dialog being run, for tests that work it from a modal runner.
  TRangeDialog* Current() const { return FDialog; }
  // Copies the logic's state into the controls.
  void Sync();

 private:
  TRangeDialog* FDialog = nullptr;
};

}  // namespace pelmore::ui
