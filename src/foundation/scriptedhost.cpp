/*
 * Answers each box from the queue, or else from DefaultAnswer, with None replaced by
 * SafeAnswer(buttons); every box advances the clock by BoxDelay and is recorded with its answer.
 */
#include "foundation/scriptedhost.h"

namespace pelmore {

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
  // The hook runs after the count has risen, so it sees this call already counted.
  if (OnProcessMessages) OnProcessMessages();
}

void TScriptedHost::EnableMainWindow(bool enabled) {
  ++EnableMainWindowCount;
  MainWindowEnabled = enabled;
}

}  // namespace pelmore
