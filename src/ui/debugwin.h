// The log window: a stay-on-top list that follows the diagnostic log. Closing
// it only hides it; lines keep coming in.
#pragma once

#include <QWidget>

#include "foundation/debuglog.h"

class QListWidget;

namespace pelmore::ui {

class TDebugWindow : public QWidget, public TDebugBoxListener {
  Q_OBJECT
 public:
  explicit TDebugWindow(TDebugBox& box, QWidget* parent = nullptr);
  ~TDebugWindow() override;
  void LineAdded(const std::string& line) override;
  void WindowChanged() override;
  QListWidget* ListBox;

  // A log line as shown: hex dump rows byte for byte with dots for bytes that
  // are no printable ASCII, other lines as UTF-8.
  static QString ShownText(const std::string& line);
  // The lines (the selected ones only, when asked), one a line.
  QString Text(bool selectedOnly) const;
  void CopySelection();  // the selected lines, or all when none is selected
  bool SaveToFile(const QString& path);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Append(const std::string& line);
  void SaveClick();
  void PlaceBesideOwner();
  TDebugBox& FBox;
  bool FApplying = false;
};

}  // namespace pelmore::ui
