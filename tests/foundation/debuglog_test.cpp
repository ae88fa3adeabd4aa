/*
 * Exercises the application log and its TDebugBox. It covers LogMessage filtering by
 * AppOptions().LogLevel, the 16-byte lines of LogHexDump, window placement on a screen, listeners,
 * the bounded line store and a stream sink. The AppLog tests share the global AppDebugBox(), so
 * the fixture clears it before and after each test and puts LogLevel back to 3.
 */
#include "foundation/debuglog.h"

#include <gtest/gtest.h>

#include <regex>

#include "foundation/helpers.h"
#include "foundation/options.h"

namespace pelmore {
namespace {

class AppLog : public ::testing::Test {
 protected:
  void SetUp() override { AppDebugBox().Clear(); }
  void TearDown() override {
    AppDebugBox().Clear();
    AppOptions().LogLevel = 3;
  }
};

TEST_F(AppLog, LevelFilter) {
  LogMessage("application started", 1);
  LogMessage("detail", 3);
  // Lowering the level drops later messages above it. "detail" was kept because it was logged
  // under the default level of 3.
  AppOptions().LogLevel = 1;
  LogMessage("dropped", 3);
  LogMessage("main step", 1);
  const std::vector<std::string> expected = {"application started", "detail", "main step"};
  EXPECT_EQ(AppDebugBox().Lines(), expected);
  EXPECT_EQ(AppDebugBox().SelectedIndex(), 2);  // the last line is selected
  EXPECT_FALSE(AppDebugBox().Visible());        // kept without a window
}

TEST_F(AppLog, HexDumpOfABootSector) {
  uint8_t sector[512];
  for (int i = 0; i < 512; ++i) sector[i] = static_cast<uint8_t>(i);
  sector[0x1FF] = 0xFF;
  LogHexDump(sector, sizeof sector);
  const auto& lines = AppDebugBox().Lines();
  // 512 bytes give a "Hexdump: " header, 32 lines of 16 bytes and a closing empty line: 34 lines.
  ASSERT_EQ(lines.size(), 34u);
  EXPECT_EQ(lines.front(), "Hexdump: ");
  EXPECT_EQ(lines.back(), "");
  // A line is the offset in 4 hex digits with "h", the 16 bytes in hex, then the raw bytes. Bytes
  // 0 to 0x0A show as '.', and 0x0B onward are written as they are. The expected text is split
  // before "\x0B" so its escapes stay separate from the dots.
  EXPECT_EQ(lines[1],
            "0000h :  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F  :  "
            "..........."
            "\x0B\x0C\x0D\x0E\x0F\n");
  for (size_t i = 1; i <= 32; ++i) {
    EXPECT_EQ(lines[i].size(), 78u) << i;
    EXPECT_EQ(lines[i].back(), '\n');
    EXPECT_EQ(lines[i].substr(0, 5), WordToHex(static_cast<uint16_t>((i - 1) * 16)) + "h");
  }
  EXPECT_EQ(lines[32].substr(0, 4), "01F0");
  // Position 76 is the last raw byte before the '\n', and 0xFF appears unchanged.
  EXPECT_EQ(lines[32][76], '\xFF');
}

TEST_F(AppLog, HexDumpOfAnOddCountStaysInTheBuffer) {
  const uint8_t bytes[20] = {65, 66};
  LogHexDump(bytes, sizeof bytes);
  const auto& lines = AppDebugBox().Lines();
  // 20 bytes give a header, one full line, a partial line at 0010h still padded to 78 characters,
  // and the empty closing line.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2].substr(0, 5), "0010h");
  EXPECT_EQ(lines[2].size(), 78u);
}

TEST(DebugBox, DefaultsAndPlacement) {
  TDebugBox box;
  EXPECT_EQ(box.Caption(), "Debug Box");
  EXPECT_EQ(box.Position(), poTopRight);
  EXPECT_EQ(box.Width(), 250);
  EXPECT_EQ(box.Height(), 200);
  EXPECT_FALSE(box.Visible());
  EXPECT_FALSE(box.TimeStamp());

  box.SetScreenSize(1280, 800);
  box.SetVisible(true);
  EXPECT_TRUE(box.WindowShown());
  // Top right on a 1280-pixel screen puts a 250-wide box at 1280 − 250 = 1030. The bottom cases
  // that follow use 800 − 200 = 600.
  EXPECT_EQ(box.WindowLeft(), 1030);
  EXPECT_EQ(box.WindowTop(), 0);

  struct Case {
    TPositions pos;
    int left, top;
  } cases[] = {{poTopLeft, 0, 0},
               {poBottomLeft, 0, 600},
               {poTopRight, 1030, 0},
               {poBottomRight, 1030, 600}};
  for (const auto& c : cases) {
    box.SetPosition(c.pos);
    EXPECT_EQ(box.WindowLeft(), c.left) << int(c.pos);
    EXPECT_EQ(box.WindowTop(), c.top) << int(c.pos);
  }
  // Resizing at the bottom right keeps the right and bottom edges on the screen's.
  box.SetWidth(400);
  box.SetHeight(300);
  EXPECT_EQ(box.WindowLeft() + box.WindowWidth(), 1280);
  EXPECT_EQ(box.WindowTop() + box.WindowHeight(), 800);
  // The user resized the window; a new position keeps that size.
  box.SetWindowSize(500, 100);
  box.SetPosition(poBottomLeft);
  // After the user's resize to 500 × 100, bottom left puts the top at 800 − 100 = 700, while
  // Width() keeps the 400 that was set.
  EXPECT_EQ(box.WindowTop(), 700);
  EXPECT_EQ(box.Width(), 400);
  // Closing only hides it; lines are still collected.
  box.WindowClosed();
  box.AddLine("still here");
  EXPECT_FALSE(box.WindowShown());
  EXPECT_EQ(box.Lines().back(), "still here");
}

struct Recorder : TDebugBoxListener {
  std::vector<std::string> Lines;
  int WindowChanges = 0;
  void LineAdded(const std::string& line) override { Lines.push_back(line); }
  void WindowChanged() override { ++WindowChanges; }
};

TEST(DebugBox, ListenersAndTimeStamps) {
  TDebugBox box;
  Recorder r;
  box.AddListener(&r);
  box.AddLine("one");
  box.SetTimeStamp(true);
  box.AddLine("two");
  box.SetCaption("Log");
  box.RemoveListener(&r);
  box.AddLine("three");
  ASSERT_EQ(r.Lines.size(), 2u);
  EXPECT_EQ(r.Lines[0], "one");
  // With time stamps on, each line gets an HH:MM:SS prefix. SetCaption causes the single
  // WindowChanged, and "three" comes after the listener was removed.
  EXPECT_TRUE(std::regex_match(r.Lines[1], std::regex(R"(\d\d:\d\d:\d\d - two)"))) << r.Lines[1];
  EXPECT_EQ(r.WindowChanges, 1);
  EXPECT_EQ(box.Lines().size(), 3u);
}

TEST(DebugBox, KeepsTheNewestLinesOnly) {
  TDebugBox box;
  // The box trims old lines in batches, so its size stays between kKeptLines and twice that. Line
  // i holds the text of i, so the front line equals the count of dropped lines.
  const size_t added = 3 * TDebugBox::kKeptLines + 7;
  for (size_t i = 0; i < added; ++i) box.AddLine(std::to_string(i));
  EXPECT_LE(box.Lines().size(), 2 * TDebugBox::kKeptLines);
  EXPECT_GE(box.Lines().size(), TDebugBox::kKeptLines);
  EXPECT_EQ(box.Lines().back(), std::to_string(added - 1));
  EXPECT_EQ(box.SelectedIndex(), static_cast<int32_t>(box.Lines().size()) - 1);
  EXPECT_EQ(box.DroppedLines() + box.Lines().size(), added);
  EXPECT_EQ(box.Lines().front(), std::to_string(box.DroppedLines()));
}

TEST(DebugBox, StreamSinkEndsEachLineOnce) {
  TDebugBox box;
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    TStreamLogSink sink(box, f);
    box.AddLine("plain");
    box.AddLine("0000h : ...\n");
    box.AddLine("root clus: 2\r");
  }
  box.AddLine("after the sink");
  std::rewind(f);
  char buf[256] = {};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  // The sink writes a newline only after lines that lack one and turns a trailing CR into a
  // newline. Lines added after the sink is destroyed are not written.
  EXPECT_EQ(std::string(buf, n), "plain\n0000h : ...\nroot clus: 2\n");
}

}  // namespace
}  // namespace pelmore
