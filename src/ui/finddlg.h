// Find dialog: the name pattern, the folder being searched and the hits.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>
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
  void Finish() override;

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
  // Hits found so far (also those not drawn yet).
  int HitCount() const { return FHitCount; }
  // Draws the hits and the folder that are still waiting.
  void Flush();

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override { ButtonCancelClick(); }

 private:
  void FlushDue();
  QStringList FPendingHits;
  QString FScanning;
  int FHitCount = 0;
  QElapsedTimer FLastDraw;
};

}  // namespace pelmore::ui
