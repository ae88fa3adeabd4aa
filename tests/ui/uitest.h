// Shared pieces of the widget tests: a scripted host whose message processing
// runs the Qt event loop and moves the clock, and a queue of answers for the
// modal dialogs.
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QTest>
#include <deque>
#include <functional>

#include "foundation/scriptedhost.h"
#include "ui/modal.h"

namespace uitest {

// Answers the modal dialogs in the order they come; a dialog nobody expected is
// cancelled and counted.
class TDialogScript {
 public:
  TDialogScript() {
    pelmore::ui::SetModalRunner([this](QDialog& dialog) {
      ++Shown;
      if (Answers.empty()) {
        ++Unexpected;
        return int(QDialog::Rejected);
      }
      auto answer = std::move(Answers.front());
      Answers.pop_front();
      return answer(dialog);
    });
  }
  ~TDialogScript() { pelmore::ui::SetModalRunner({}); }
  void Then(std::function<int(QDialog&)> answer) { Answers.push_back(std::move(answer)); }
  std::deque<std::function<int(QDialog&)>> Answers;
  int Shown = 0;
  int Unexpected = 0;
};

// Message processing delivers queued Qt events and lets 10 ms pass.
inline void UseEventLoop(pelmore::TScriptedHost& host) {
  host.OnProcessMessages = [&host] {
    QCoreApplication::processEvents();
    host.Advance(10);
  };
}

}  // namespace uitest
