// The dialogs on their own: skins, item properties, range and progress forms,
// destination folder, find dialog and log window.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "foundation/debuglog.h"
#include "foundation/secdlg.h"
#include "foundation/statusmodel.h"
#include "ui/debugwin.h"
#include "ui/dirseldlg.h"
#include "ui/finddlg.h"
#include "ui/propdlg.h"
#include "ui/rangedlg.h"
#include "ui/skins.h"
#include "ui/statusdlg.h"
#include "uitest.h"

using namespace pelmore;
using namespace pelmore::ui;

class TDialogsTest : public QObject {
  Q_OBJECT

  TScriptedHost FHost;

 private slots:
  void initTestCase() {
    uitest::UseEventLoop(FHost);
    SetHost(&FHost);
  }
  void cleanupTestCase() { SetHost(nullptr); }

  // 0 to 99 covers every value of the last two digits. No tick picks the "TheFrog" skin, every
  // picked skin has a style sheet, and so does every name in SkinNames.
  void skinByTensDigit() {
    const struct {
      uint32_t tick;
      const char* skin;
    } cases[] = {{1265, "MacOS (internal)"}, {79, "Office12Style (internal)"}, {5, "Golden (internal)"},
                 {4294967295u, "Office2007 Black (internal)"}, {100, "Acryl (internal)"}};
    for (const auto& c : cases) QCOMPARE(SkinForTick(c.tick), QString::fromLatin1(c.skin));
    for (uint32_t t = 0; t < 100; ++t) {
      const QString skin = SkinForTick(t);
      QVERIFY(skin != QLatin1String("TheFrog (internal)"));
      QVERIFY(!SkinStyleSheet(skin).isEmpty());
    }
    for (const char* name : SkinNames) QVERIFY(!SkinStyleSheet(QString::fromLatin1(name)).isEmpty());
  }

  // Leading digits are read until a non-digit ("12abc" gives 12). "$", "0x" or "x" mean hex ("$1F"
  // gives 31). Leading spaces are skipped. Text with no digits gives 0. Values wrap to 32 bits:
  // "-1" gives 0xFFFFFFFF, and "4294967297" (2^32 + 1) gives 1.
  void boxIntegers() {
    const struct {
      const char* text;
      uint32_t value;
    } cases[] = {{"12abc", 12}, {"abc", 0}, {"$1F", 31}, {"0x10", 16}, {"x1f", 31}, {"  42", 42},
                 {"-1", 0xFFFFFFFFu}, {"", 0}, {"4294967297", 1}};
    for (const auto& c : cases) QVERIFY2(ParseBoxInteger(QString::fromLatin1(c.text)) == c.value, c.text);
  }

  // Each Then queues a handler that runs while Execute shows the dialog, and its return value ends
  // the dialog.
  void itemPropertiesOkAndCancel() {
    uitest::TDialogScript script;
    TItemPropertiesDialog dlg;
    dlg.ItemName = "_ONE.TXT";
    dlg.ItemCluster = 7;
    dlg.ItemSize = 100;
    script.Then([](QDialog& d) {
      auto& p = dynamic_cast<TItemPropertiesDialog&>(d);
      p.EditName->setText("LOST.TXT");
      p.EditSize->setText("999");
      return int(QDialog::Rejected);
    });
    // On Rejected, the edits made in the handler are dropped and ItemName and ItemSize keep their
    // earlier values.
    QVERIFY(!dlg.Execute());
    QCOMPARE(dlg.ItemName, std::string("_ONE.TXT"));
    QCOMPARE(dlg.ItemSize, 100u);
    QString shownSize;
    script.Then([&](QDialog& d) {
      auto& p = dynamic_cast<TItemPropertiesDialog&>(d);
      shownSize = p.EditSize->text();
      p.EditName->setText("DONE.TXT");
      p.EditSize->setText("12abc");
      p.EditCluster->setText("$1F");
      return int(QDialog::Accepted);
    });
    QVERIFY(dlg.Execute());
    QCOMPARE(shownSize, QStringLiteral("100"));
    QCOMPARE(dlg.ItemName, std::string("DONE.TXT"));
    // The accepted fields go through the same integer parsing as boxIntegers: "12abc" becomes 12
    // and "$1F" becomes 31.
    QCOMPARE(dlg.ItemSize, 12u);
    QCOMPARE(dlg.ItemCluster, 31u);
  }

  // The sector range form draws the engine's dialog and passes the user's
  // moves back to it.
  void sectorRangeForm() {
    uitest::TDialogScript script;
    TRangeForm form;
    // SetRangeDialogPort routes SectorDialog's Execute to this form. It is reset to nullptr
    // afterwards because the form is destroyed when the function returns.
    SetRangeDialogPort(&form);
    TSectorDialog& range = SectorDialog();
    // The maximum end shown is SectorCount − 1, which is 1999999. About 100000 sectors of 512
    // bytes, divided by 1048576, give the expected "48.83 MB".
    range.SectorCount = 2000000;
    range.StartSector = 0;
    range.EndSector = 100000;
    range.SectorBytes = 512;
    QString group2, start, end, size, startAfterDrag;
    script.Then([&](QDialog& d) {
      auto& f = dynamic_cast<TRangeForm&>(d);
      group2 = f.GroupBox2->title();
      start = f.EditStart->text();
      end = f.EditEnd->text();
      size = f.LabelSize->text();
      f.TrackBarStart->setValue(f.TrackBarEnd->value() + 10);  // beyond the end: start edit stays
      startAfterDrag = f.EditStart->text();
      // The typed "1" is appended to the shown "0", giving "01", which is read back as 1.
      QTest::keyClicks(f.EditStart, "1");
      return int(QDialog::Accepted);
    });
    QVERIFY(range.Execute());
    SetRangeDialogPort(nullptr);
    QCOMPARE(group2, QStringLiteral("End sector (max. 1999999)"));
    QCOMPARE(start, QStringLiteral("0"));
    QCOMPARE(end, QStringLiteral("100000"));
    QCOMPARE(size, QStringLiteral("48.83 MB"));
    QCOMPARE(startAfterDrag, QStringLiteral("0"));
    QCOMPARE(range.StartSector, 1u);  // the typed text "01"
    QCOMPARE(range.EndSector, 100000u);
  }

  // TStatusDialog holds the state and TStatusForm draws it. Both the Cancel button and Escape only
  // set Cancelled and leave hiding to Hide.
  void progressFormCancelAndEscape() {
    TStatusDialog logic;
    TStatusForm form(logic);
    logic.Setup("Saving files...", "Preparing for saving...", "", "", "", true, true);
    logic.Show();
    QVERIFY(form.isVisible());
    QCOMPARE(form.windowTitle(), QStringLiteral("Saving files..."));
    QCOMPARE(form.Label[0]->text(), QStringLiteral("Preparing for saving..."));
    QVERIFY(!logic.Cancelled);
    QTest::mouseClick(form.CancelBtn, Qt::LeftButton);
    QVERIFY(logic.Cancelled);
    QVERIFY(form.isVisible());  // the operation hides it when it stops
    logic.Hide();
    logic.Show();  // a new show clears the flag
    QVERIFY(!logic.Cancelled);
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(logic.Cancelled);
    // With the last two flags false, the progress bar is hidden.
    logic.Setup("Detecting", "", "", "", "", false, false);
    QVERIFY(form.ProgressBar1->isHidden());
    logic.Hide();
    QVERIFY(!form.isVisible());
  }

  void destinationFolderPathAndEscape() {
    QTemporaryDir temp;
    QVERIFY(QDir(temp.path()).mkpath("inner"));
    ui::TDirSelectDialog dlg;
    dlg.ComboBoxFAT->addItems({"no FAT (consecutive)", "FAT 1", "FAT 2"});
    dlg.SelectFolder(temp.path());
    // The label shows the folder with a trailing slash, while the combo box data holds it without
    // one.
    QCOMPARE(dlg.LabelPath->text(), temp.path() + "/");
    QCOMPARE(dlg.ShellComboBox->currentData().toString(), temp.path());
    // Choosing in the tree updates the combo box and the label.
    auto* model = static_cast<QFileSystemModel*>(dlg.ShellTreeView->model());
    dlg.ShellTreeView->setCurrentIndex(model->index(temp.filePath("inner")));
    QCOMPARE(dlg.LabelPath->text(), temp.filePath("inner") + "/");
    QCOMPARE(dlg.ShellComboBox->currentData().toString(), temp.filePath("inner"));
    // Choosing a folder in the combo box moves the tree.
    const int up = dlg.ShellComboBox->findData(temp.path());
    QVERIFY(up >= 0);
    // Emitting activated directly runs the same handler a user's choice in the combo box would.
    emit dlg.ShellComboBox->activated(up);
    QCOMPARE(dlg.LabelPath->text(), temp.path() + "/");

    dlg.ComboBoxFAT->setCurrentIndex(2);
    // A zero-delay timer fires only once Execute's modal loop is running, so Escape rejects the
    // dialog shown by that call.
    QTimer::singleShot(0, &dlg, [&dlg] { QTest::keyClick(&dlg, Qt::Key_Escape); });
    QVERIFY(!dlg.Execute());
    QTimer::singleShot(0, &dlg, [&dlg] { dlg.accept(); });
    QVERIFY(dlg.Execute());
    // FATChoice comes from the combo box index set before both runs.
    QCOMPARE(dlg.FATChoice, 2);
    QCOMPARE(QString::fromStdString(dlg.FolderPath), temp.path());
  }

  // WaitForStart keeps calling the host's message processing, so OnProcessMessages plays the user.
  // The typed name is wrapped in stars to make the pattern.
  void findDialogStartEndAndHits() {
    ui::TFindDialog dlg;
    // Start pressed while the dialog waits.
    FHost.OnProcessMessages = [&] {
      if (dlg.isVisible() && dlg.ButtonStart->isEnabled()) {
        dlg.EditName->setText("readme");
        QTest::mouseClick(dlg.ButtonStart, Qt::LeftButton);
      }
    };
    QVERIFY(dlg.WaitForStart());
    QCOMPARE(dlg.Pattern(), std::string("*readme*"));
    QVERIFY(!dlg.EditName->isEnabled() && !dlg.ButtonStart->isEnabled());
    // HitCount counts each AddHit at once, while the label and list only catch up at Flush.
    for (int i = 1; i <= 7; ++i) dlg.AddHit("hit " + std::to_string(i));
    QCOMPARE(dlg.HitCount(), 7);
    dlg.Flush();  // hits are drawn a few times a second, not one by one
    QCOMPARE(dlg.LabelHits->text(), QStringLiteral("7"));
    QCOMPARE(dlg.ListBoxFound->count(), 7);
    dlg.Finish();
    // The end button before Start: false, and the dialog goes away.
    FHost.OnProcessMessages = [&] {
      if (dlg.isVisible()) QTest::mouseClick(dlg.ButtonCancel, Qt::LeftButton);
    };
    // Ending before Start returns false, hides the dialog and empties the hit list left from the
    // first round.
    QVERIFY(!dlg.WaitForStart());
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.ListBoxFound->count(), 0);
    uitest::UseEventLoop(FHost);
  }

  // TDebugBox holds the lines. A window built on it takes the lines added before it existed and
  // every later one, whether shown or not. A trailing newline is dropped, and the current row
  // follows the newest line.
  void logWindowKeepsLinesWhenHidden() {
    TDebugBox box;
    box.AddLine("before the window");
    TDebugWindow window(box);
    QCOMPARE(window.ListBox->count(), 1);
    QVERIFY(!window.isVisible());
    box.AddLine("while hidden");
    QCOMPARE(window.ListBox->count(), 2);
    box.SetVisible(true);
    QVERIFY(window.isVisible());
    QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(window.size(), QSize(250, 200));
    window.close();
    QVERIFY(!window.isVisible());
    box.AddLine(std::string("0000h : 0D\n"));
    QCOMPARE(window.ListBox->count(), 3);
    QCOMPARE(window.ListBox->currentRow(), 2);
    QCOMPARE(window.ListBox->item(2)->text(), QStringLiteral("0000h : 0D"));
  }
};

// QTEST_MAIN runs the private slots in order, with the scripted host installed first.
QTEST_MAIN(TDialogsTest)
#include "test_dialogs.moc"
