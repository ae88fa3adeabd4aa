// Asks which FAT copy, or none, a file view follows.
#pragma once

#include <QDialog>
#include <cstdint>

class QComboBox;

namespace pelmore::ui {

class TFATSelectDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TFATSelectDialog(QWidget* parent = nullptr);
  // The caller fills ComboBoxFAT and selects the entry to start with.
  bool Execute();
  // "no FAT (consecutive)", then "FAT 1" ... "FAT <fatCount>", and selects `preselect`.
  void FillChoices(int fatCount, int preselect);

  QComboBox* ComboBoxFAT;
  uint8_t Choice = 0;
};

}  // namespace pelmore::ui
