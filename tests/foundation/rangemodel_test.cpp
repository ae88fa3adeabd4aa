/*
 * Tests the sector and cluster range dialog models behind a TRangeDialogPort. ScriptedPort stands
 * in for the modal front end: during RunModal it reads and changes the dialog's edits and track
 * bars, then returns OK or Cancel. Execute fills the dialog from the object's fields, runs the
 * port, and on OK writes the parsed edits back. The size label follows the installed number
 * format. The fixture installs the port and a fixed format, and resets both afterwards so that no
 * other test sees them.
 */
#include <gtest/gtest.h>

#include <functional>

#include "foundation/clusdlg.h"
#include "foundation/helpers.h"
#include "foundation/secdlg.h"

namespace pelmore {
namespace {

// The user's side of a modal range dialog, scripted by the test.
struct ScriptedPort : TRangeDialogPort {
  // When User is unset, RunModal answers OK without touching the dialog; Runs counts the calls.
  std::function<TModalResult(TRangeDialog&)> User;
  int Runs = 0;
  TModalResult RunModal(TRangeDialog& d) override {
    ++Runs;
    return User ? User(d) : TModalResult::OK;
  }
};

class RangeDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRangeDialogPort(&Port);
    // The format is fixed so that the label texts do not depend on the machine's locale.
    SetNumberFormat({".", ","});
  }
  void TearDown() override {
    SetRangeDialogPort(nullptr);
    ResetNumberFormat();
  }
  ScriptedPort Port;
};

TEST_F(RangeDialogs, SectorDialogAsTheDriveDialogOpensIt) {
  TSectorDialog d;
  d.SectorCount = 2000000;
  d.StartSector = 0;
  d.EndSector = 100000;
  d.SectorBytes = 512;
  Port.User = [](TRangeDialog& dlg) {
    EXPECT_EQ(dlg.Caption(), "Select sector range");
    EXPECT_EQ(dlg.GroupBox1Caption(), "Start sector (min. 0)");
    EXPECT_EQ(dlg.GroupBox2Caption(), "End sector (max. 1999999)");
    EXPECT_EQ(dlg.EditStart(), "0");
    EXPECT_EQ(dlg.EditEnd(), "100000");
    EXPECT_EQ(dlg.StartPosition(), 0);
    EXPECT_EQ(dlg.EndPosition(), 2);  // 2.5 rounds to even
    // The range is inclusive: 100001 sectors * 512 = 51200512 bytes, divided by 1048576 gives
    // 48.83 MB.
    EXPECT_EQ(dlg.LabelSize(), "48.83 MB");
    return TModalResult::OK;
  };
  EXPECT_TRUE(d.Execute());
  EXPECT_EQ(Port.Runs, 1);
  EXPECT_EQ(d.StartSector, 0u);
  EXPECT_EQ(d.EndSector, 100000u);
}

TEST_F(RangeDialogs, SectorSizeLabel) {
  struct Case {
    const char* start;
    const char* end;
    uint16_t bytes;
    const char* label;
  } cases[] = {
      {"0", "2047999", 512, "0.98 GB"},   // 1000 MB
      {"0", "2043903", 512, "998.00 MB"},
      {"0", "$FF", 512, "0.13 MB"},       // 0.125: a tie rounds up
      {"10", "9", 512, "0.00 MB"},
      {"0", "4294967295", 4096, "16384.00 GB"},  // no 32-bit overflow in the count
  };
  TSectorDialog d;
  d.SectorCount = 1u << 31;
  for (const auto& c : cases) {
    d.SectorBytes = c.bytes;
    d.SetEditStart(c.start);
    d.SetEditEnd(c.end);
    d.Button1Click();
    EXPECT_EQ(d.LabelSize(), c.label) << c.start << "-" << c.end;
  }
  // Either edit unparsable: the label stays.
  d.SetEditEnd("12x");
  // An unparsable end leaves the previous label, here the one from the last case.
  d.ApplyClick();
  EXPECT_EQ(d.LabelSize(), "16384.00 GB");
  // The user's decimal separator.
  SetNumberFormat({",", "."});
  d.SetEditStart("0");
  d.SetEditEnd("100000");
  d.SectorBytes = 512;
  d.ApplyClick();
  EXPECT_EQ(d.LabelSize(), "48,83 MB");
}

TEST_F(RangeDialogs, SectorTrackBars) {
  TSectorDialog d;
  d.SectorCount = 2000000;
  d.EndSector = 100000;
  Port.User = [](TRangeDialog& dlg) {
    // Position 50 maps to the highest sector, and 25 maps to 1999999 * 25 / 50 = 999999.5.
    dlg.SetEndPosition(50);
    EXPECT_EQ(dlg.EditEnd(), "1999999");
    dlg.SetStartPosition(25);
    EXPECT_EQ(dlg.EditStart(), "1000000");  // 999999.5 rounds to even
    dlg.SetEndPosition(10);                 // end below start: end edit stays
    EXPECT_EQ(dlg.EditEnd(), "1999999");
    dlg.SetStartPosition(30);               // start beyond end: start edit stays
    EXPECT_EQ(dlg.EditStart(), "1000000");
    dlg.SetStartPosition(99);               // a track bar stays within 0..50
    EXPECT_EQ(dlg.StartPosition(), 50);
    return TModalResult::OK;
  };
  EXPECT_TRUE(d.Execute());
  EXPECT_EQ(d.StartSector, 1000000u);
  EXPECT_EQ(d.EndSector, 1999999u);
}

TEST_F(RangeDialogs, ExecuteParsingAndCancel) {
  TSectorDialog d;
  d.SectorCount = 5000;
  d.StartSector = 7;
  d.EndSector = 4000;
  struct Case {
    const char* start;
    const char* end;
    TModalResult answer;
    bool result;
    uint32_t newStart, newEnd;
  } cases[] = {
      {"100", "200", TModalResult::Cancel, false, 7, 4000},
      {"abc", "0x100", TModalResult::OK, true, 7, 256},
      {"-5", "3000000000", TModalResult::OK, true, 7, 3000000000u},
      {" 12", "12 ", TModalResult::OK, true, 12, 3000000000u},
  };
  // The cases run in order on one dialog, so an edit that fails to parse keeps the value left by
  // the previous case, as with "12 " at the end.
  for (const auto& c : cases) {
    Port.User = [&](TRangeDialog& dlg) {
      dlg.SetEditStart(c.start);
      dlg.SetEditEnd(c.end);
      return c.answer;
    };
    EXPECT_EQ(d.Execute(), c.result) << c.start;
    EXPECT_EQ(d.StartSector, c.newStart) << c.start;
    EXPECT_EQ(d.EndSector, c.newEnd) << c.end;
  }
  // Without a front end there is nobody to confirm.
  SetRangeDialogPort(nullptr);
  // Without a port, Execute returns false.
  EXPECT_FALSE(d.Execute());
}

TEST_F(RangeDialogs, ClusterDialogFirstAndLaterUse) {
  TClusterDialog d;
  d.ClusterCount = 65524;
  d.StartCluster = 2;
  d.EndCluster = 65525;
  d.ClusterBytes = 4096;
  Port.User = [](TRangeDialog& dlg) {
    EXPECT_EQ(dlg.Caption(), "Select cluster range");
    EXPECT_EQ(dlg.GroupBox1Caption(), "Start cluster (min. 2)");
    EXPECT_EQ(dlg.GroupBox2Caption(), "End cluster (max. 65525)");
    EXPECT_EQ(dlg.EditStart(), "2");
    EXPECT_EQ(dlg.EditEnd(), "65525");
    // 65524 clusters * 4096 = 268386304 bytes, about 255.96 MB, shown without decimals as 256.
    EXPECT_EQ(dlg.LabelSize(), "256 MB");
    dlg.SetStartPosition(25);
    dlg.SetEndPosition(25);  // equal positions: the end is one above the start
    EXPECT_EQ(dlg.EditStart(), "32763");
    EXPECT_EQ(dlg.EditEnd(), "32764");
    // Two clusters of 4096 bytes are 8192 bytes, which rounds to 0 MB.
    EXPECT_EQ(dlg.LabelSize(), "0 MB");
    return TModalResult::OK;
  };
  EXPECT_TRUE(d.Execute());
  EXPECT_EQ(d.StartCluster, 32763u);
  EXPECT_EQ(d.EndCluster, 32764u);

  // The next use starts from the track bars, not from the fields.
  d.StartCluster = 2;
  d.EndCluster = 65525;
  Port.User = [](TRangeDialog& dlg) {
    EXPECT_EQ(dlg.EditStart(), "32763");
    EXPECT_EQ(dlg.EditEnd(), "32764");
    return TModalResult::Cancel;
  };
  // Cancel leaves both fields as they were set before the call.
  EXPECT_FALSE(d.Execute());
  EXPECT_EQ(d.StartCluster, 2u);
  EXPECT_EQ(d.EndCluster, 65525u);
}

TEST_F(RangeDialogs, ClusterSizeLabelWithLargeClusters) {
  TClusterDialog d;
  d.ClusterCount = 1000;
  d.ClusterBytes = 65536;  // does not fit 16 bits
  d.SetEditStart("2");
  d.SetEditEnd("1001");
  d.ApplyClick();
  EXPECT_EQ(d.LabelSize(), "62 MB");  // 62.5 rounds to even
  d.SetEditEnd("1002");
  // updateSize recomputes the label directly, just as ApplyClick does.
  d.updateSize();
  EXPECT_EQ(d.LabelSize(), "63 MB");  // 62.5625
}

TEST(RangeDialogAccessors, OneOfEach) {
  // Each accessor returns the same object on every call.
  EXPECT_EQ(&SectorDialog(), &SectorDialog());
  EXPECT_EQ(&ClusterDialog(), &ClusterDialog());
  EXPECT_EQ(SectorDialog().Kind(), TRangeKind::Sectors);
  EXPECT_EQ(ClusterDialog().Kind(), TRangeKind::Clusters);
}

}  // namespace
}  // namespace pelmore
