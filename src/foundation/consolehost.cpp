/*
 * Answers message boxes on a console. MessageBox looks up a preset answer for the box's button
 * set. It then does one of four things: hands the box to Capture, returns the preset without
 * showing the box, prints the box and returns the preset or SafeAnswer, or prints the box and asks
 * on the input stream. Prompt and FromWord give Print and Ask the same button letters, and the two
 * parse functions turn option words into the presets kept in Answers.
 */
#include "foundation/consolehost.h"

#include <cctype>
#include <unistd.h>

namespace pelmore {

namespace {

const char* KindLabel(TMsgKind kind) {
  switch (kind) {
    case TMsgKind::Error: return "error";
    case TMsgKind::Warning: return "warning";
    case TMsgKind::Information: return "information";
    case TMsgKind::Confirmation: return "question";
  }
  return "";
}

const char* Prompt(TMsgButtons buttons) {
  switch (buttons) {
    case TMsgButtons::OK: return "";
    case TMsgButtons::YesNo: return "[y]es / [n]o? ";
    case TMsgButtons::YesNoAll: return "[y]es / [n]o / [a]ll? ";
    case TMsgButtons::AbortRetryIgnore: return "[a]bort / [r]etry / [i]gnore? ";
    case TMsgButtons::OKCancel: return "[o]k / [c]ancel? ";
  }
  return "";
}

// The answer a typed word stands for within a button set, or None.
TModalResult FromWord(TMsgButtons buttons, const std::string& word) {
  if (word.empty()) return TModalResult::None;
  // Only the first letter counts, in either case, so "Yes", "y" and "yeah" all answer Yes.
  const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])));
  switch (buttons) {
    // An OK box accepts any word.
    case TMsgButtons::OK: return TModalResult::OK;
    case TMsgButtons::YesNo:
      return c == 'y' ? TModalResult::Yes : c == 'n' ? TModalResult::No : TModalResult::None;
    case TMsgButtons::YesNoAll:
      return c == 'y'   ? TModalResult::Yes
             : c == 'n' ? TModalResult::No
             : c == 'a' ? TModalResult::All
                        : TModalResult::None;
    case TMsgButtons::AbortRetryIgnore:
      return c == 'a'   ? TModalResult::Abort
             : c == 'r' ? TModalResult::Retry
             : c == 'i' ? TModalResult::Ignore
                        : TModalResult::None;
    case TMsgButtons::OKCancel:
      return c == 'o' ? TModalResult::OK : c == 'c' ? TModalResult::Cancel : TModalResult::None;
  }
  return TModalResult::None;
}

}  // namespace

std::optional<TModalResult> ParseOverwritePolicy(const std::string& text) {
  // Words must match exactly, case included; "ask" maps to None, which MessageBox reads as no
  // preset.
  if (text == "ask") return TModalResult::None;
  if (text == "yes") return TModalResult::Yes;
  if (text == "no") return TModalResult::No;
  if (text == "all") return TModalResult::All;
  return std::nullopt;
}

std::optional<TModalResult> ParseReadErrorPolicy(const std::string& text) {
  if (text == "ask") return TModalResult::None;
  if (text == "abort") return TModalResult::Abort;
  if (text == "retry") return TModalResult::Retry;
  if (text == "ignore") return TModalResult::Ignore;
  return std::nullopt;
}

TConsoleHost::TConsoleHost()
    : FIn(stdin), FOut(stderr), FInteractive(isatty(0) == 1 && isatty(2) == 1) {}

TConsoleHost::TConsoleHost(std::FILE* in, std::FILE* out, bool interactive)
    : FIn(in), FOut(out), FInteractive(interactive) {}

TModalResult TConsoleHost::MessageBox(TMsgKind kind, TMsgButtons buttons, const std::string& text,
                                      const std::string& caption) {
  TModalResult preset = TModalResult::None;
  // OK boxes have no preset, so they never count as answered in advance.
  switch (buttons) {
    case TMsgButtons::OK: break;
    case TMsgButtons::YesNo: preset = Answers.YesNo; break;
    case TMsgButtons::YesNoAll: preset = Answers.YesNoAll; break;
    case TMsgButtons::AbortRetryIgnore: preset = Answers.AbortRetryIgnore; break;
    case TMsgButtons::OKCancel: preset = Answers.OKCancel; break;
  }
  // A preset outside the box's buttons would be an answer the caller cannot expect.
  bool fits = false;
  if (preset != TModalResult::None) {
    // A preset fits when some button word maps to it within this set. All fits YesNoAll through
    // "all", but not YesNo, where "all" gives None.
    for (const char* w : {"yes", "no", "all", "abort", "retry", "ignore", "ok", "cancel"}) {
      fits = fits || FromWord(buttons, w) == preset;
    }
  }
  if (Capture) {
    Capture(kind, buttons, text, caption);
    return fits ? preset : SafeAnswer(buttons);
  }
  // A question the options already answered is not shown; an error box is, since it
  // tells what went wrong.
  if (fits && buttons != TMsgButtons::AbortRetryIgnore) return preset;

  Print(kind, text, caption);
  if (buttons == TMsgButtons::OK) return TModalResult::OK;
  // Off a terminal nothing is read: the box is printed, then the preset or the safe answer comes
  // back at once.
  if (fits || !FInteractive) {
    std::fflush(FOut);
    return fits ? preset : SafeAnswer(buttons);
  }
  return Ask(buttons);
}

void TConsoleHost::Print(TMsgKind kind, const std::string& text, const std::string& caption) {
  if (BeforeOutput) BeforeOutput();
  // Box texts end their lines with "\r" or "\r\n".
  std::string body;
  // A "\r\n" pair keeps only its "\n", and a lone "\r" becomes "\n", so "a\rb\r\nc" prints as
  // three lines.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') body += text[i];
    else if (i + 1 >= text.size() || text[i + 1] != '\n') body += '\n';
  }
  std::string head = KindLabel(kind);
  if (!caption.empty()) head += " (" + caption + ")";
  std::fprintf(FOut, "%s%s: %s\n", Prefix.c_str(), head.c_str(), body.c_str());
}

TModalResult TConsoleHost::Ask(TMsgButtons buttons) {
  for (;;) {
    std::fputs(Prompt(buttons), FOut);
    std::fflush(FOut);
    char line[256];
    // Lines longer than the buffer arrive in pieces, and each piece is tried as a word on its own.
    if (!std::fgets(line, sizeof line, FIn)) return SafeAnswer(buttons);  // end of input
    std::string word(line);
    while (!word.empty() && std::isspace(static_cast<unsigned char>(word.back()))) word.pop_back();
    size_t a = 0;
    while (a < word.size() && std::isspace(static_cast<unsigned char>(word[a]))) ++a;
    const TModalResult r = FromWord(buttons, word.substr(a));
    // An unknown word asks again rather than guessing.
    if (r != TModalResult::None) return r;
  }
}

}  // namespace pelmore
