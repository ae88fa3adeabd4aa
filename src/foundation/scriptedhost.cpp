#include "foundation/scriptedhost.h"

namespace pelmore {

TModalResult SafeAnswer(TMsgButtons buttons) {
  switch (buttons) {
    case TMsgButtons::OK: return TModalResult::OK;
    case TMsgButtons::OKCancel: return TModalResult::Cancel;
    case TMsgButtons::YesNo:
    case TMsgButtons::YesNoAll: return TModalResult::No;
    case TMsgButtons::AbortRetryIgnore: return TModalResult::Abort;
  }
  return TModalResult::None;
}

TModalResult TScriptedHost::MessageBox(TMsgKind kind, TMsgButtons buttons, const std::string& text,
                                       const std::string& caption) {
  TModalResult answer = DefaultAnswer;
  if (!Answers.empty()) {
    answer = Answers.front();
    Answers.pop_front();
  }
  if (answer == TModalResult::None) answer = SafeAnswer(buttons);
  Now += BoxDelay;
  Boxes.push_back({kind, buttons, text, caption, answer});
  return answer;
}

void TScriptedHost::ProcessMessages() {
  ++ProcessMessagesCount;
  if (OnProcessMessages) OnProcessMessages();
}

void TScriptedHost::EnableMainWindow(bool enabled) {
  ++EnableMainWindowCount;
  MainWindowEnabled = enabled;
}

}  // namespace pelmore
