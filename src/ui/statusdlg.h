// The progress dialog drawn with Qt: a modeless window over the engine's
// TStatusDialog logic. Cancel and Escape set its Cancelled flag.
#pragma once

#include <QDialog>

#include "foundation/statusmodel.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace pelmore::ui {

class TStatusForm : public QDialog, public TStatusView {
  Q_OBJECT
 public:
  explicit TStatusForm(TStatusDialog& logic, QWidget* parent = nullptr);
  ~TStatusForm() override;

  void SetCaption(const std::string& caption) override;
  void SetLine(int index, const std::string& text) override;
  void SetProgressVisible(bool visible) override;
  void SetProgressPosition(int position) override;
  void SetTimeLeft(const std::string& text) override;
  void ShowDialog() override;
  void HideDialog() override;

  QLabel* Label[4];
  QProgressBar* ProgressBar1;
  QLabel* Label5;
  QPushButton* CancelBtn;

 protected:
  void reject() override;  // Escape and the close box press Cancel
  void closeEvent(QCloseEvent* event) override;

 private:
  TStatusDialog& FLogic;
};

}  // namespace pelmore::ui
