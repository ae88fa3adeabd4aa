// The command line's host: boxes go to stderr; questions are answered from
// preset answers, or asked on the terminal when no answer is preset and both
// stdin and stderr are terminals.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "foundation/host.h"

namespace pelmore {

struct TConsoleAnswers {
  // TModalResult::None: ask on a terminal; off a terminal the safe answer.
  TModalResult YesNo = TModalResult::None;
  TModalResult YesNoAll = TModalResult::None;  // overwrite questions
  TModalResult AbortRetryIgnore = TModalResult::Abort;
  TModalResult OKCancel = TModalResult::None;
};

// "ask" -> None, "yes" -> Yes, "no" -> No, "all" -> All; anything else: nullopt.
std::optional<TModalResult> ParseOverwritePolicy(const std::string& text);
// "ask", "abort", "retry", "ignore".
std::optional<TModalResult> ParseReadErrorPolicy(const std::string& text);

class TConsoleHost : public THost {
 public:
  // Interactive when both streams are terminals.
  TConsoleHost();
  // For tests: explicit streams and interactivity.
  TConsoleHost(std::FILE* in, std::FILE* out, bool interactive);

  TModalResult MessageBox(TMsgKind kind, TMsgButtons buttons, const std::string& text,
                          const std::string& caption) override;

  // Prints a box as MessageBox does, without asking.
  void Print(TMsgKind kind, const std::string& text, const std::string& caption);

  TConsoleAnswers Answers;
  bool Interactive() const { return FInteractive; }

  // Called before a box is printed, so a progress line can get out of the way.
  std::function<void()> BeforeOutput;
  // Put before every printed box ("volume 2: ").
  std::string Prefix;
  // When set, boxes go here instead of being printed or asked, and get the
  // preset or the safe answer.
  std::function<void(TMsgKind, TMsgButtons, const std::string&, const std::string&)> Capture;

 private:
  TModalResult Ask(TMsgButtons buttons);

  std::FILE* FIn;
  std::FILE* FOut;
  bool FInteractive;
};

}  // namespace pelmore
