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

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Append(const std::string& line);
  TDebugBox& FBox;
  bool FApplying = false;
};

}  // namespace pelmore::ui
