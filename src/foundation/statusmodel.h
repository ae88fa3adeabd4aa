// The progress dialog's logic: the run's counters, refresh and time-left
// rules over the host's tick count. A front end draws it through a view.
//
// A scan calls Step right after each unit's work and RefreshDue around it:
// both share LastRefresh, so the one that first sees the interval pass takes
// the refresh, and a Step that refreshed the bar makes the next RefreshDue
// true so the texts follow.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pelmore {

class TStatusView {
 public:
  virtual ~TStatusView() = default;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetLine(int index, const std::string& text) = 0;  // index 0..3
  virtual void SetProgressVisible(bool visible) = 0;
  virtual void SetProgressPosition(int position) = 0;  // 0..100
  virtual void SetTimeLeft(const std::string& text) = 0;
  virtual void ShowDialog() = 0;
  virtual void HideDialog() = 0;
};

class TStatusDialog {
 public:
  // Fields in declaration order.
  uint32_t LastRefresh = 0;   // tick of the last refresh; 0 = none yet
  uint32_t WindowStart = 0;   // tick at which the timing window opened; 0 = none
  uint32_t ElapsedSeconds = 0;
  bool TimeLeftEnabled = false;
  bool RefreshPending = false;
  bool Cancelled = false;
  uint32_t Done = 0;
  uint32_t Total = 0;
  uint32_t StepSize = 0;
  uint32_t RefreshInterval = 0;

  void Setup(const std::string& caption, const std::string& line1, const std::string& line2,
             const std::string& line3, const std::string& line4, bool withProgress,
             bool timeLeft);
  // Non-empty arguments replace their texts.
  void SetTexts(const std::string& caption, const std::string& line1, const std::string& line2,
                const std::string& line3, const std::string& line4);
  void Step();
  // `count` steps of StepSize 1 counted at once (for loops that batch their steps);
  // StepSize is left at 1.
  void StepBy(uint32_t count);
  bool RefreshDue();
  void RestartTiming() { WindowStart = 0; }
  void UpdateTimeLeft();
  void CancelBtnClick() { Cancelled = true; }
  void FormShow() { Cancelled = false; }

  void Show();  // FormShow, then the view shows the dialog
  void Hide();

  // What the dialog shows, for views that attach late and for tests.
  const std::string& Caption() const { return FCaption; }
  const std::string& Line(int index) const { return FLines.at(static_cast<size_t>(index)); }
  bool ProgressVisible() const { return FProgressVisible; }
  int ProgressPosition() const { return FProgressPosition; }
  const std::string& TimeLeftText() const { return FTimeLeft; }
  bool Visible() const { return FVisible; }

  // The view draws every change; nullptr draws nothing. Attaching redraws.
  void SetView(TStatusView* view);
  TStatusView* View() const { return FView; }

 private:
  static constexpr size_t kMaxText = 255;
  void SetCaptionText(const std::string& caption);
  void SetLineText(int index, const std::string& text);
  void SetPosition(int position);
  void SetTimeLeftText(const std::string& text);

  std::string FCaption;
  std::array<std::string, 4> FLines;
  bool FProgressVisible = false;
  int FProgressPosition = 0;
  std::string FTimeLeft;
  bool FVisible = false;
  TStatusView* FView = nullptr;
};

// The program's one progress dialog.
TStatusDialog& StatusDialog();

}  // namespace pelmore
