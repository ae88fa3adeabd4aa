/*
 * Keeps the program's log lines in one global TDebugBox. It tells registered listeners about each
 * new line and about each change to the window's caption, visibility, size or place. LogMessage
 * filters by level before adding a line, and the hex dump builds its lines through HexDumpLine.
 * TStreamLogSink is one such listener; it copies each line to a file stream.
 */
#include "foundation/debuglog.h"

#include <algorithm>
#include <ctime>

#include "foundation/helpers.h"
#include "foundation/options.h"

namespace pelmore {

void LogMessage(const std::string& text, uint8_t level) {
  if (level <= AppOptions().LogLevel) AppDebugBox().AddLine(text);
}

std::string HexDumpLine(uint16_t offset, const uint8_t* bytes16) {
  // Layout: four hex digits of offset, "h : ", sixteen hex bytes each led by a space, "  :  ",
  // then the same bytes as characters, with values of 10 or less shown as '.'.
  std::string line = WordToHex(offset);
  line += "h : ";
  for (int i = 0; i < 16; ++i) {
    line += ' ';
    line += ByteToHex(bytes16[i]);
  }
  line += "  :  ";
  for (int i = 0; i < 16; ++i) line += bytes16[i] <= 10 ? '.' : static_cast<char>(bytes16[i]);
  line += '\n';
  return line;
}

void LogHexDump(const uint8_t* buffer, uint32_t count) {
  LogMessage("Hexdump: ", 3);
  // A count that is not a multiple of 16 pads its last line with zeros rather
  // than reading past the buffer.
  for (uint32_t offset = 0; offset < count; offset += 16) {
    uint8_t row[16] = {};
    const uint32_t n = std::min<uint32_t>(16, count - offset);
    std::copy(buffer + offset, buffer + offset + n, row);
    LogMessage(HexDumpLine(static_cast<uint16_t>(offset), row), 3);
  }
  LogMessage("", 3);
}

void LogHexDump(std::span<const uint8_t> buffer) {
  // Buffers larger than UINT32_MAX bytes are dumped only up to that many bytes.
  LogHexDump(buffer.data(), static_cast<uint32_t>(std::min<size_t>(buffer.size(), UINT32_MAX)));
}

TDebugBox::TDebugBox() { Place(); }

void TDebugBox::SetCaption(const std::string& caption) {
  FCaption = caption;
  NotifyWindow();
}

void TDebugBox::SetPosition(TPositions position) {
  FPosition = position;
  Place();
  NotifyWindow();
}

void TDebugBox::SetVisible(bool visible) {
  FVisible = visible;
  // Showing the window restores the set width and height, dropping any size the user gave the
  // window.
  FShown = false;
  if (visible) {
    FWinWidth = FWidth;
    FWinHeight = FHeight;
    Place();
    FShown = true;
  }
  NotifyWindow();
}

void TDebugBox::SetWidth(int32_t width) {
  FWidth = width;
  FWinWidth = width;
  Place();
  NotifyWindow();
}

void TDebugBox::SetHeight(int32_t height) {
  FHeight = height;
  FWinHeight = height;
  Place();
  NotifyWindow();
}

void TDebugBox::AddLine(const std::string& text) {
  std::string line = text;
  if (FTimeStamp) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
    line = std::string(buf) + " - " + text;
  }
  // At 20000 lines the oldest 10000 are removed, so the list drops back to 10000 before the new
  // line is added, and DroppedLines grows by 10000.
  if (FLines.size() >= 2 * kKeptLines) {
    FLines.erase(FLines.begin(), FLines.begin() + static_cast<std::ptrdiff_t>(kKeptLines));
    FDropped += kKeptLines;
  }
  FLines.push_back(line);
  // Copy: a listener may remove itself while it is told.
  const auto listeners = FListeners;
  for (auto* l : listeners) l->LineAdded(FLines.back());
}

void TDebugBox::SetScreenSize(int32_t width, int32_t height) {
  FScreenWidth = width;
  FScreenHeight = height;
  Place();
  NotifyWindow();
}

void TDebugBox::SetWindowSize(int32_t width, int32_t height) {
  FWinWidth = width;
  FWinHeight = height;
}

void TDebugBox::WindowClosed() {
  FShown = false;
  NotifyWindow();
}

void TDebugBox::AddListener(TDebugBoxListener* listener) {
  // A null listener, or one already registered, is ignored, so each listener is told once per
  // event.
  if (listener && std::find(FListeners.begin(), FListeners.end(), listener) == FListeners.end())
    FListeners.push_back(listener);
}

void TDebugBox::RemoveListener(TDebugBoxListener* listener) {
  FListeners.erase(std::remove(FListeners.begin(), FListeners.end(), listener), FListeners.end());
}

void TDebugBox::Place() {
  const bool left = FPosition == poTopLeft || FPosition == poBottomLeft;
  const bool top = FPosition == poTopLeft || FPosition == poTopRight;
  // Right and bottom positions line up the window's far edge with the screen's: a screen width of
  // 1024 and a window width of 250 give left 774.
  FLeft = left ? 0 : FScreenWidth - FWinWidth;
  FTop = top ? 0 : FScreenHeight - FWinHeight;
}

void TDebugBox::NotifyWindow() {
  const auto listeners = FListeners;
  for (auto* l : listeners) l->WindowChanged();
}

TStreamLogSink::TStreamLogSink(TDebugBox& box, std::FILE* stream) : FBox(box), FStream(stream) {
  FBox.AddListener(this);
}

TStreamLogSink::~TStreamLogSink() { FBox.RemoveListener(this); }

void TStreamLogSink::LineAdded(const std::string& line) {
  std::string out = line;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), FStream);
  // Flushing after each line keeps the stream current with the log.
  std::fflush(FStream);
}

TDebugBox& AppDebugBox() {
  static TDebugBox box;
  return box;
}

}  // namespace pelmore
