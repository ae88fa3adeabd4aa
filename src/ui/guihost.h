// The desktop program's host: message boxes, pending events, the main
// window's enabled state.
#pragma once

#include <QPointer>
#include <QWidget>

#include "foundation/host.h"

namespace pelmore::ui {

class TGuiHost final : public THost {
 public:
  TModalResult MessageBox(TMsgKind kind, TMsgButtons buttons, const std::string& text,
                          const std::string& caption) override;
  void ProcessMessages() override;
  void EnableMainWindow(bool enabled) override;
  void SetMainWindow(QWidget* window) { FMainWindow = window; }

 private:
  QPointer<QWidget> FMainWindow;
};

}  // namespace pelmore::ui
