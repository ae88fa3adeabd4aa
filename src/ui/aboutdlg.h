// About box: product name, version, the maker's details and two web links
// with a "Copy link" menu. Also the one place that opens web addresses.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QMenu;
class QFrame;
class QPushButton;

namespace pelmore::ui {

// Opens an address with the desktop's handler; tests install their own.
void OpenLink(const QUrl& url);
void SetLinkOpener(std::function<void(const QUrl&)> opener);
// The chat service's message-request address for a QQ number.
QUrl ChatLink(const std::string& qq);

class TAboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutDialog(QWidget* parent = nullptr);
  bool Execute();

  QLabel* ProductName;
  QFrame* Panel1;
  QLabel* LabelLink1;
  QLabel* LabelLink2;
  QPushButton* OKButton;
  QMenu* PopupMenu1;
  QAction* CopyLink;
  QLabel* PopupComponent = nullptr;  // the label the menu was opened on, if any

  // Runs the "Copy link" entry as if the menu had been opened on `on`.
  void CopyLinkClick();
  void PopupOn(QWidget* on);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override { accept(); }

 private:
  void SetLinkColor(QLabel* label, const char* color);
};

}  // namespace pelmore::ui
