#include "foundation/statusmodel.h"

#include <gtest/gtest.h>

#include "foundation/scriptedhost.h"

namespace pelmore {
namespace {

struct RecordingView : TStatusView {
  std::string Caption, Lines[4], TimeLeft;
  bool BarVisible = false, Shown = false;
  int Position = -1;
  std::vector<int> Positions;
  void SetCaption(const std::string& c) override { Caption = c; }
  void SetLine(int i, const std::string& t) override { Lines[i] = t; }
  void SetProgressVisible(bool v) override { BarVisible = v; }
  void SetProgressPosition(int p) override {
    Position = p;
    Positions.push_back(p);
  }
  void SetTimeLeft(const std::string& t) override { TimeLeft = t; }
  void ShowDialog() override { Shown = true; }
  void HideDialog() override { Shown = false; }
};

class StatusDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetHost(&Clock);
    Dialog.SetView(&View);
  }
  void TearDown() override { SetHost(nullptr); }

  void StartRun(uint32_t total, uint32_t stepSize, uint32_t interval) {
    Dialog.Setup("Searching", "line 1", "", "line 3", "line 4", true, true);
    Dialog.Total = total;
    Dialog.StepSize = stepSize;
    Dialog.RefreshInterval = interval;
    Dialog.Show();
  }

  TScriptedHost Clock;
  RecordingView View;
  TStatusDialog Dialog;
};

TEST_F(StatusDialogTest, SetupAndTexts) {
  Dialog.Setup("Detect", "a", "b", "c", "d", false, false);
  EXPECT_FALSE(View.BarVisible);
  EXPECT_EQ(View.Caption, "Detect");
  Dialog.SetTexts("", "A", "", std::string(300, 'x'), "");
  EXPECT_EQ(View.Caption, "Detect");
  EXPECT_EQ(View.Lines[0], "A");
  EXPECT_EQ(View.Lines[1], "b");
  EXPECT_EQ(View.Lines[2].size(), 255u);
  EXPECT_EQ(View.Lines[3], "d");
  // Cut at 255 bytes without splitting a character: 85 three-byte ones fit.
  std::string chinese;
  for (int i = 0; i < 100; ++i) chinese += "\xE6\x89\xAB";  // 扫
  Dialog.SetTexts("", "", "", "", chinese);
  EXPECT_EQ(View.Lines[3].size(), 255u);
  Dialog.SetTexts("", "", "", "", "x" + chinese);
  EXPECT_EQ(View.Lines[3].size(), 253u);

  StartRun(10, 1, 500);
  EXPECT_TRUE(View.BarVisible);
  EXPECT_EQ(View.Position, 0);
  EXPECT_EQ(View.Lines[1], "");  // Setup takes empty lines too
  EXPECT_TRUE(View.Shown);
  Dialog.Hide();
  EXPECT_FALSE(View.Shown);
}

TEST_F(StatusDialogTest, RefreshAtMostOncePerInterval) {
  StartRun(1000, 1, 500);
  View.Positions.clear();
  std::vector<uint32_t> textRefreshes;
  for (int i = 0; i < 1000; ++i) {
    if (Dialog.RefreshDue()) textRefreshes.push_back(Clock.Now);
    Clock.Advance(1);  // the unit's work
    Dialog.Step();
  }
  // The first check after Setup is always due; the bar moves at the first
  // step and 500 ms later, and each time the texts follow at the next check.
  // The last step falls inside the interval, so the bar stays short of 100.
  EXPECT_EQ(View.Positions, std::vector<int>({0, 50}));
  EXPECT_EQ(textRefreshes, std::vector<uint32_t>({1, 2, 503}));
  EXPECT_NE(Dialog.ProgressPosition(), 100);
  EXPECT_EQ(Dialog.Done, 1000u);
}

TEST_F(StatusDialogTest, TickCountWrapDoesNotStallRefreshes) {
  StartRun(100, 1, 500);
  Dialog.RefreshDue();
  Clock.Now = 0xFFFFFF00u;
  EXPECT_TRUE(Dialog.RefreshDue());  // LastRefresh was 0
  Clock.Now = 0xFFFFFF00u + 100;
  EXPECT_FALSE(Dialog.RefreshDue());
  Clock.Now = 0x100;  // 512 ms later, past the wrap
  EXPECT_TRUE(Dialog.RefreshDue());
  EXPECT_FALSE(Dialog.RefreshDue());
}

TEST_F(StatusDialogTest, TimeLeftTexts) {
  struct Case {
    uint32_t total, done, elapsed;
    const char* text;
  } cases[] = {
      {400, 100, 30, "Time left: 2 minute(s)"},   // 90 s: 1.5 minutes round to 2
      {200, 100, 60, "Time left: 60 second(s)"},
      {200, 100, 61, "Time left: 1 minute(s)"},
      {200, 100, 150, "Time left: 2 minute(s)"},  // 2.5 rounds to even
      {100, 200, 10, "Time left: 0 second(s)"},   // more done than planned
  };
  for (const auto& c : cases) {
    Dialog.Total = c.total;
    Dialog.Done = c.done;
    Dialog.ElapsedSeconds = c.elapsed;
    Dialog.UpdateTimeLeft();
    EXPECT_EQ(View.TimeLeft, c.text) << c.elapsed;
  }
  // No estimate without work done.
  Dialog.Done = 0;
  Dialog.ElapsedSeconds = 500;
  Dialog.UpdateTimeLeft();
  EXPECT_EQ(View.TimeLeft, "Time left: 0 second(s)");
}

// Saves 100 units at one unit per second, optionally with a long box after
// unit 20; answers the estimate shown after unit 40.
std::string EstimateAfter40(TScriptedHost& clock, TStatusDialog& dialog, RecordingView& view,
                            bool box) {
  dialog.Setup("Saving", "", "", "", "", true, true);
  dialog.Total = 100;
  dialog.StepSize = 1;
  dialog.RefreshInterval = 0;
  dialog.Show();
  for (int unit = 1; unit <= 40; ++unit) {
    clock.Advance(1000);
    dialog.Step();
    if (box && unit == 20) {
      clock.BoxDelay = 120000;
      Host().MessageBox(TMsgKind::Confirmation, TMsgButtons::YesNoAll, "replace?", "");
      clock.BoxDelay = 0;
      dialog.RestartTiming();
    }
  }
  return view.TimeLeft;
}

TEST_F(StatusDialogTest, EstimateFromStepsAndMessageBoxNotCounted) {
  // First estimate only after a window of more than 5 seconds.
  StartRun(100, 1, 0);
  for (int i = 0; i < 6; ++i) {
    Clock.Advance(1000);
    Dialog.Step();
  }
  EXPECT_EQ(View.TimeLeft, "");
  Clock.Advance(1000);
  Dialog.Step();
  EXPECT_EQ(Dialog.ElapsedSeconds, 6u);
  EXPECT_EQ(View.TimeLeft, "Time left: 1 minute(s)");  // 100/7*6 - 6 = 80 s

  const std::string plain = EstimateAfter40(Clock, Dialog, View, false);
  const uint32_t plainElapsed = Dialog.ElapsedSeconds;
  const std::string withBox = EstimateAfter40(Clock, Dialog, View, true);
  // A new run starts from zero; windows close at units 7, 13, ... 37.
  EXPECT_EQ(plainElapsed, 36u);
  EXPECT_EQ(plain, "Time left: 1 minute(s)");  // 100/37*36 - 36 = 61 s
  // The two minutes in the box add nothing (nor do the seconds of the window
  // it cut short): windows close at 7, 13, 19, then 27, 33, 39.
  EXPECT_EQ(Dialog.ElapsedSeconds, 36u);
  EXPECT_EQ(withBox, "Time left: 56 second(s)");  // 100/39*36 - 36
  EXPECT_EQ(Clock.Boxes.size(), 1u);
}

TEST_F(StatusDialogTest, CancelLastsUntilShownAgain) {
  StartRun(10, 1, 0);
  EXPECT_FALSE(Dialog.Cancelled);
  Dialog.CancelBtnClick();
  // A second phase sets up again without hiding: the cancel carries over.
  Dialog.Setup("Phase 2", "", "", "", "", true, false);
  EXPECT_TRUE(Dialog.Cancelled);
  Dialog.Hide();
  Dialog.Show();
  EXPECT_FALSE(Dialog.Cancelled);
}

TEST_F(StatusDialogTest, LateViewGetsTheCurrentState) {
  Dialog.SetView(nullptr);
  StartRun(4, 1, 0);
  Clock.Advance(1);
  Dialog.Step();
  RecordingView late;
  Dialog.SetView(&late);
  EXPECT_EQ(late.Caption, "Searching");
  EXPECT_EQ(late.Lines[3], "line 4");
  EXPECT_EQ(late.Position, 25);
  EXPECT_TRUE(late.Shown);
  Dialog.SetView(nullptr);
}

}  // namespace
}  // namespace pelmore
