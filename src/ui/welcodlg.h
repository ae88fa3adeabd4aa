// Welcome dialog: the three recovery modes, each running its first steps for
// the user (choose a drive, then open the folder the mode works in).
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QToolButton;

namespace pelmore::ui {

class TMainForm;

class TWelcomeDialog : public QDialog {
  Q_OBJECT
 public:
  TWelcomeDialog(TMainForm& form, QWidget* parent = nullptr);
  bool Execute();

  void ButtonUndeleteClick();
  void ButtonFindLostDataClick();
  void ButtonFindLostPartitionsClick();

  QLabel* LabelNotice;
  QToolButton* ButtonUndelete;
  QToolButton* ButtonFindLostData;
  QToolButton* ButtonFindLostPartitions;
  QLabel* Image1;
  QPushButton* ButtonQQ;
  QPushButton* ButtonClose;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override { accept(); }

 private:
  TMainForm& FForm;
};

// The large picture at the dialog's right.
QPixmap WelcomePicture(int width, int height);

}  // namespace pelmore::ui
