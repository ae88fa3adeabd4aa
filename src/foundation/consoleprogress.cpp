/*
 * Draws a status dialog's caption, four text lines and optional percentage bar as one line. The
 * line is redrawn in place with a carriage return and an erase-line escape. Every setter stores
 * its value and calls Redraw. Redraw draws only while the view is active and shown, and unless
 * forced, at most once per MinRedrawMs. Clear and HideDialog wipe the line, and the destructor
 * clears it too.
 */
#include "foundation/consoleprogress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "foundation/host.h"
#include "foundation/interrupt.h"

namespace pelmore {

namespace {

// Cuts a UTF-8 text to `columns` characters (continuation bytes do not count).
std::string CutColumns(const std::string& s, uint32_t columns) {
  uint32_t count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) {
      // Only bytes that start a character are counted, so "héllo" cut to 2 keeps "hé" with its
      // two-byte letter whole.
      if (count == columns) return s.substr(0, i);
      ++count;
    }
  }
  return s;
}

std::string OneLine(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\r' || c == '\n' || c == '\t') {
      // A run of line breaks and tabs becomes one space; leading ones are dropped because out is
      // still empty.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

TConsoleProgress::TConsoleProgress(std::FILE* stream, bool force)
    : FStream(stream), FActive(stream && (force || isatty(fileno(stream)) == 1)) {
  // One column short of the terminal's width, so the line never wraps.
  winsize ws{};
  if (FActive && ioctl(fileno(stream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) {
    // A width is taken only when it is above one column; otherwise Columns keeps its preset.
    Columns = ws.ws_col - 1u;
  }
}

TConsoleProgress::~TConsoleProgress() { Clear(); }

void TConsoleProgress::SetCaption(const std::string& caption) {
  FCaption = caption;
  Redraw(false);
}

void TConsoleProgress::SetLine(int index, const std::string& text) {
  if (index < 0 || index > 3) return;
  FLines[index] = text;
  Redraw(false);
}

void TConsoleProgress::SetProgressVisible(bool visible) {
  FBarVisible = visible;
  Redraw(false);
}

void TConsoleProgress::SetProgressPosition(int position) {
  FPosition = position < 0 ? 0 : position > 100 ? 100 : position;
  Redraw(false);
}

void TConsoleProgress::SetTimeLeft(const std::string& text) {
  FTimeLeft = text;
  Redraw(false);
}

void TConsoleProgress::ShowDialog() {
  // Showing the dialog clears Cancel; an interrupt that came before still counts.
  if (InterruptSignal() != 0) StatusDialog().Cancelled = true;
  FShown = true;
  Redraw(true);
}

void TConsoleProgress::HideDialog() {
  Clear();
  FShown = false;
}

void TConsoleProgress::Clear() {
  if (!FActive || !FDrawn) return;
  std::fputs("\r\033[K", FStream);
  std::fflush(FStream);
  FDrawn = false;
}

std::string TConsoleProgress::Render() const {
  std::string text = OneLine(FCaption);
  for (const auto& line : FLines) {
    const std::string l = OneLine(line);
    if (l.empty()) continue;
    text += text.empty() ? "" : " | ";
    text += l;
  }
  if (FBarVisible) {
    constexpr int kBar = 20;
    // Position 37 fills 37 * 20 / 100 = 7 of the 20 cells.
    const int filled = FPosition * kBar / 100;
    std::string bar = " [" + std::string(static_cast<size_t>(filled), '#') +
                      std::string(static_cast<size_t>(kBar - filled), ' ') + "] " +
                      std::to_string(FPosition) + "%";
    if (!FTimeLeft.empty()) bar += " " + FTimeLeft;
    // The bar is the part worth keeping when the line is too long.
    const uint32_t room = Columns > bar.size() ? Columns - static_cast<uint32_t>(bar.size()) : 0;
    std::string head = CutColumns(text, room);
    while (!head.empty() && head.back() == ' ') head.pop_back();
    return head + bar;
  }
  return CutColumns(text, Columns);
}

void TConsoleProgress::Redraw(bool force) {
  if (!FActive || !FShown) return;
  const uint32_t now = Host().TickCount();
  // Unsigned subtraction keeps the interval right when TickCount wraps. A change inside the quiet
  // time is not drawn until a later change or a forced redraw.
  if (!force && FDrawn && static_cast<uint32_t>(now - FLastDraw) < MinRedrawMs) return;
  FLastDraw = now;
  const std::string line = Render();
  std::fprintf(FStream, "\r\033[K%s", line.c_str());
  std::fflush(FStream);
  FDrawn = true;
}

}  // namespace pelmore
