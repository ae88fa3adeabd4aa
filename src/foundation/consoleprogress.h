// The command line's progress view: the caption, the four lines and a bar with
// the time left on one refreshing stderr line; silent unless the stream is a
// terminal or drawing is forced (--progress).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/statusmodel.h"

namespace pelmore {

class TConsoleProgress final : public TStatusView {
 public:
  explicit TConsoleProgress(std::FILE* stream = stderr, bool force = false);
  ~TConsoleProgress() override;

  void SetCaption(const std::string& caption) override;
  void SetLine(int index, const std::string& text) override;
  void SetProgressVisible(bool visible) override;
  void SetProgressPosition(int position) override;
  void SetTimeLeft(const std::string& text) override;
  void ShowDialog() override;
  void HideDialog() override;

  bool Active() const { return FActive; }
  // Clears the line so other output starts on a fresh line; the next change redraws.
  void Clear();
  // The text of the line as it is drawn (without the carriage return).
  std::string Render() const;

  uint32_t Columns = 79;        // width the line is cut to (the terminal's, less one)
  uint32_t MinRedrawMs = 100;   // quiet time between two redraws of a changing bar

 private:
  void Redraw(bool force);

  std::FILE* FStream;
  bool FActive;
  bool FShown = false;
  bool FDrawn = false;
  uint32_t FLastDraw = 0;
  std::string FCaption;
  std::string FLines[4];
  bool FBarVisible = false;
  int FPosition = 0;
  std::string FTimeLeft;
};

}  // namespace pelmore
