// The desktop program's host: message boxes, pending events, the main
// window's enabled state.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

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

// While it lives, message boxes go through `filter` first: a filter that
// answers (returns true) keeps the box from being shown. Everything else goes
// to the host that was installed before.
class TBoxFilter final : public THost {
 public:
  using TFilter = std::function<bool(TMsgKind, TMsgButtons, const std::string& text,
                                     const std::string& caption, TModalResult& answer)>;
  explicit TBoxFilter(TFilter filter);
  ~TBoxFilter() override;
  TBoxFilter(const TBoxFilter&) = delete;
  TBoxFilter& operator=(const TBoxFilter&) = delete;
  TModalResult MessageBox(TMsgKind kind, TMsgButtons buttons, const std::string& text,
                          const std::string& caption) override;
  void ProcessMessages() override { FOuter.ProcessMessages(); }
  void EnableMainWindow(bool enabled) override { FOuter.EnableMainWindow(enabled); }
  uint32_t TickCount() override { return FOuter.TickCount(); }

 private:
  THost& FOuter;
  TFilter FFilter;
};

}  // namespace pelmore::ui
