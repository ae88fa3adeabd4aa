/*
 * Keeps the state of the program's one progress dialog and mirrors each text and bar change to an
 * optional view, so a view attached later is redrawn from the cached fields. Setup starts a run.
 * Step counts work and, at most once per RefreshInterval ticks, redraws the bar and feeds the
 * time-left estimate. RefreshDue shares LastRefresh and RefreshPending with Step to tell the
 * caller when to update its texts.
 */
#include "foundation/statusmodel.h"

#include <algorithm>

#include "foundation/helpers.h"
#include "foundation/host.h"

namespace pelmore {

namespace {

// At most 255 bytes, never ending inside a UTF-8 character.
std::string Short(const std::string& s) {
  if (s.size() <= 255) return s;
  // Byte 255 is the first byte dropped. Stepping back over bytes of the form 10xxxxxx ends the cut
  // just before a character's lead byte, so a three-byte character at 254..256 is dropped whole.
  size_t n = 255;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// "now > since + interval" without the wrap of the 32-bit tick count.
bool Passed(uint32_t now, uint32_t since, uint32_t interval) {
  // Unsigned subtraction wraps, so since 0xFFFFFF00 and now 0x100 give 512 ticks elapsed rather
  // than a huge gap.
  return static_cast<uint32_t>(now - since) > interval;
}

}  // namespace

void TStatusDialog::Setup(const std::string& caption, const std::string& line1,
                          const std::string& line2, const std::string& line3,
                          const std::string& line4, bool withProgress, bool timeLeft) {
  if (withProgress) {
    SetTimeLeftText("");
    SetPosition(0);
    FProgressVisible = true;
    if (FView) FView->SetProgressVisible(true);
    // A new run clears the counters and the timing window. RefreshPending makes the first
    // RefreshDue true, so the new texts are drawn at once.
    Done = 0;
    LastRefresh = 0;
    WindowStart = 0;
    ElapsedSeconds = 0;
    RefreshPending = true;
  } else {
    FProgressVisible = false;
    if (FView) FView->SetProgressVisible(false);
  }
  TimeLeftEnabled = timeLeft;
  SetCaptionText(caption);
  SetLineText(0, line1);
  SetLineText(1, line2);
  SetLineText(2, line3);
  SetLineText(3, line4);
}

void TStatusDialog::SetTexts(const std::string& caption, const std::string& line1,
                             const std::string& line2, const std::string& line3,
                             const std::string& line4) {
  if (!caption.empty()) SetCaptionText(caption);
  const std::string* lines[4] = {&line1, &line2, &line3, &line4};
  for (int i = 0; i < 4; ++i) {
    if (!lines[i]->empty()) SetLineText(i, *lines[i]);
  }
}

void TStatusDialog::Step() {
  Done += StepSize;
  const uint32_t now = Host().TickCount();
  // LastRefresh 0 means no refresh yet, so the first Step always redraws. Later steps redraw only
  // once more than RefreshInterval ticks have passed, while Done still counts every call.
  if (LastRefresh != 0 && !Passed(now, LastRefresh, RefreshInterval)) return;
  RefreshPending = true;
  LastRefresh = now;
  // Nothing to do counts as all done rather than a division by zero.
  const double fraction = Total == 0 ? 1.0 : static_cast<double>(Done) / Total;
  // Done 1 of Total 3 gives 33.3, drawn as 33; an overshoot is capped at 100.
  SetPosition(static_cast<int>(RoundHalfEven(std::min(fraction, 1.0) * 100)));
  if (!TimeLeftEnabled) return;
  // The estimate is fed only on steps that redrew. The first of these opens a window. Once a
  // window is over 5000 ticks old, its length in whole seconds is added to ElapsedSeconds and a
  // new window opens.
  if (WindowStart == 0) {
    WindowStart = now;
  } else if (Passed(now, WindowStart, 5000)) {
    ElapsedSeconds += static_cast<uint32_t>(
        RoundHalfEven(static_cast<uint32_t>(now - WindowStart) / 1000.0));
    WindowStart = now;
    UpdateTimeLeft();
  }
}

void TStatusDialog::UpdateTimeLeft() {
  if (Done == 0) return;
  // Scales the elapsed time by Total/Done to cover the whole run, then subtracts what has passed:
  // Total 100, Done 25 and ElapsedSeconds 10 give 40 - 10 = 30 seconds.
  int64_t remaining =
      RoundHalfEven(static_cast<double>(Total) / Done * ElapsedSeconds) - ElapsedSeconds;
  // More done than planned: nothing is left.
  if (remaining < 0) remaining = 0;
  // Up to a minute is shown in seconds; 200 seconds shows as 3 minutes.
  if (remaining <= 60) {
    SetTimeLeftText("Time left: " + std::to_string(remaining) + " second(s)");
  } else {
    SetTimeLeftText("Time left: " + std::to_string(RoundHalfEven(remaining / 60.0)) +
                    " minute(s)");
  }
}

void TStatusDialog::StepBy(uint32_t count) {
  if (count == 0) return;
  // StepSize is borrowed for one Step, so the batch gets a single refresh check; a count of 0
  // changes nothing.
  StepSize = count;
  Step();
  StepSize = 1;
}

bool TStatusDialog::RefreshDue() {
  // A refresh left pending by Setup or Step is consumed once. Otherwise this call can take the
  // refresh itself, moving LastRefresh so the next Step waits a full interval too.
  if (RefreshPending) {
    RefreshPending = false;
    return true;
  }
  const uint32_t now = Host().TickCount();
  if (LastRefresh == 0 || Passed(now, LastRefresh, RefreshInterval)) {
    RefreshPending = false;
    LastRefresh = now;
    return true;
  }
  return false;
}

void TStatusDialog::Show() {
  FormShow();
  FVisible = true;
  if (FView) FView->ShowDialog();
}

void TStatusDialog::Hide() {
  FVisible = false;
  if (FView) FView->HideDialog();
}

void TStatusDialog::SetView(TStatusView* view) {
  FView = view;
  if (!FView) return;
  FView->SetCaption(FCaption);
  for (int i = 0; i < 4; ++i) FView->SetLine(i, FLines[static_cast<size_t>(i)]);
  FView->SetProgressVisible(FProgressVisible);
  FView->SetProgressPosition(FProgressPosition);
  FView->SetTimeLeft(FTimeLeft);
  if (FVisible) FView->ShowDialog();
}

void TStatusDialog::SetCaptionText(const std::string& caption) {
  FCaption = Short(caption);
  if (FView) FView->SetCaption(FCaption);
}

void TStatusDialog::SetLineText(int index, const std::string& text) {
  FLines[static_cast<size_t>(index)] = Short(text);
  if (FView) FView->SetLine(index, FLines[static_cast<size_t>(index)]);
}

void TStatusDialog::SetPosition(int position) {
  FProgressPosition = position;
  if (FView) FView->SetProgressPosition(position);
}

void TStatusDialog::SetTimeLeftText(const std::string& text) {
  FTimeLeft = text;
  if (FView) FView->SetTimeLeft(text);
}

TStatusDialog& StatusDialog() {
  static TStatusDialog dialog;
  return dialog;
}

}  // namespace pelmore
