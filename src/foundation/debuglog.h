// The diagnostic log: one global call to write a line, a hex dump, and the
// model of the log window. Lines are kept whether or not a window shows them;
// the desktop window and the command line's --debug sink follow them through
// listeners.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace pelmore {

// Writes `text` to the log when `level` is at most the settings' LogLevel.
void LogMessage(const std::string& text, uint8_t level);
// "Hexdump: ", one 78-character line per 16 bytes, then an empty line; all at level 3.
void LogHexDump(const uint8_t* buffer, uint32_t count);
void LogHexDump(std::span<const uint8_t> buffer);
// One dump line (offset, 16 hex bytes, 16 characters, line feed).
std::string HexDumpLine(uint16_t offset, const uint8_t* bytes16);

enum TPositions : uint8_t { poTopLeft = 0, poBottomLeft = 1, poTopRight = 2, poBottomRight = 3 };

class TDebugBoxListener {
 public:
  virtual ~TDebugBoxListener() = default;
  virtual void LineAdded(const std::string& /*line*/) {}
  // Caption, visibility, size or place of the window changed.
  virtual void WindowChanged() {}
};

class TDebugBox {
 public:
  TDebugBox();

  const std::string& Caption() const { return FCaption; }
  TPositions Position() const { return FPosition; }
  bool Visible() const { return FVisible; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  bool TimeStamp() const { return FTimeStamp; }

  void SetCaption(const std::string& caption);
  void SetPosition(TPositions position);  // moves the window, keeping its size
  void SetVisible(bool visible);          // on true: width, height, place, show
  void SetWidth(int32_t width);           // resizes, then places again
  void SetHeight(int32_t height);
  void SetTimeStamp(bool timeStamp) { FTimeStamp = timeStamp; }

  // Appends a line ("time - text" with TimeStamp) and selects it.
  void AddLine(const std::string& text);

  // The log keeps the newest lines only, between kKeptLines and twice that
  // (the oldest half goes at once, so adding stays cheap): long runs and fuzzing
  // do not grow without end. The window shows and selects the newest as before.
  static constexpr size_t kKeptLines = 10000;
  const std::vector<std::string>& Lines() const { return FLines; }
  uint64_t DroppedLines() const { return FDropped; }
  int32_t SelectedIndex() const { return static_cast<int32_t>(FLines.size()) - 1; }
  void Clear() { FLines.clear(); }  // for tests

  // The window as placed. The front end reports the primary screen's size and
  // the user's own resizing of the window.
  void SetScreenSize(int32_t width, int32_t height);
  void SetWindowSize(int32_t width, int32_t height);
  int32_t WindowLeft() const { return FLeft; }
  int32_t WindowTop() const { return FTop; }
  int32_t WindowWidth() const { return FWinWidth; }
  int32_t WindowHeight() const { return FWinHeight; }
  bool WindowShown() const { return FShown; }
  // The window was closed by the user: only hidden, logging goes on.
  void WindowClosed();

  void AddListener(TDebugBoxListener* listener);
  void RemoveListener(TDebugBoxListener* listener);

 private:
  void Place();
  void NotifyWindow();

  std::string FCaption = "Debug Box";
  TPositions FPosition = poTopRight;
  bool FVisible = false;
  int32_t FWidth = 250;
  int32_t FHeight = 200;
  bool FTimeStamp = false;

  int32_t FScreenWidth = 1024;
  int32_t FScreenHeight = 768;
  int32_t FLeft = 0;
  int32_t FTop = 0;
  int32_t FWinWidth = 250;
  int32_t FWinHeight = 200;
  bool FShown = false;

  std::vector<std::string> FLines;
  uint64_t FDropped = 0;
  std::vector<TDebugBoxListener*> FListeners;
};

// Writes every new line to a stream (the command line's --debug), ending each
// with exactly one line feed. Registers itself while it lives.
class TStreamLogSink final : public TDebugBoxListener {
 public:
  TStreamLogSink(TDebugBox& box, std::FILE* stream);
  ~TStreamLogSink() override;
  TStreamLogSink(const TStreamLogSink&) = delete;
  TStreamLogSink& operator=(const TStreamLogSink&) = delete;
  void LineAdded(const std::string& line) override;

 private:
  TDebugBox& FBox;
  std::FILE* FStream;
};

// The program's one log component.
TDebugBox& AppDebugBox();

}  // namespace pelmore
