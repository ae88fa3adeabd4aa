// Find dialog: the name pattern, the folder being searched and the hits.
#pragma once

#include <QDialog>
#include <string>

#include "recovery/findmodel.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace pelmore::ui {

class TFindDialog : public QDialog, public TFindDialogPort {
  Q_OBJECT
 public:
  explicit TFindDialog(QWidget* parent = nullptr);

  // Shows the dialog without modality and waits (processing events) for Start
  // or the end button; true for Start.
  bool WaitForStart() override;
  std::string Pattern() const override { return FPattern; }
  bool Cancelled() const override { return FCancelled; }
  void AddHit(const std::string& name) override;
  void SetScanning(const std::string& path) override;
  void Finish() override { hide(); }

  std::string FPattern;
  bool FCancelled = false;
  bool Started = false;

  QLineEdit* EditName;
  QLabel* LabelScanning;
  QLabel* LabelHits;
  QListWidget* ListBoxFound;
  QPushButton* ButtonStart;
  QPushButton* ButtonCancel;

  void ButtonStartClick();
  void ButtonCancelClick() { FCancelled = true; }

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override { ButtonCancelClick(); }
};

}  // namespace pelmore::ui
