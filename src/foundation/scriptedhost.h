// A host for tests: answers message boxes from a script, records every box,
// and keeps a clock that only the test moves.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "foundation/host.h"

namespace pelmore {

struct TShownBox {
  TMsgKind Kind;
  TMsgButtons Buttons;
  std::string Text;
  std::string Caption;
  TModalResult Answer;
};

class TScriptedHost : public THost {
 public:
  TScriptedHost() = default;

  TModalResult MessageBox(TMsgKind kind, TMsgButtons buttons, const std::string& text,
                          const std::string& caption) override;
  void ProcessMessages() override;
  void EnableMainWindow(bool enabled) override;
  uint32_t TickCount() override { return Now; }

  // Answers are used in order; when the queue is empty the default answers.
  // TModalResult::None as default means the safe answer of the box (SafeAnswer).
  void Answer(TModalResult result) { Answers.push_back(result); }
  std::deque<TModalResult> Answers;
  TModalResult DefaultAnswer = TModalResult::None;

  // Time a box keeps the user (added to the clock before it answers).
  uint32_t BoxDelay = 0;

  std::vector<TShownBox> Boxes;
  uint32_t ProcessMessagesCount = 0;
  uint32_t EnableMainWindowCount = 0;
  bool MainWindowEnabled = true;
  uint32_t Now = 1;  // 0 means "never" to the progress dialog

  // Called from ProcessMessages, e.g. to press Cancel in the middle of a run.
  std::function<void()> OnProcessMessages;

  void Advance(uint32_t ms) { Now += ms; }
  const TShownBox* LastBox() const { return Boxes.empty() ? nullptr : &Boxes.back(); }
};

// Installs a host for the lifetime of a scope and restores the default after.
class TScopedHost {
 public:
  explicit TScopedHost(THost& host) { SetHost(&host); }
  ~TScopedHost() { SetHost(nullptr); }
  TScopedHost(const TScopedHost&) = delete;
  TScopedHost& operator=(const TScopedHost&) = delete;
};

}  // namespace pelmore
