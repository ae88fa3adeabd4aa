// The options dialog: its number rule, the font sizes it accepts, the Win9x
// lock, the copy-back, Save then Cancel, and the main window's command.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "foundation/helpers.h"
#include "foundation/options.h"
#include "recovery/engine.h"
#include "storage/device.h"
#include "ui/mainform.h"
#include "ui/optdlg.h"
#include "ui/preview.h"
#include "uitest.h"

using namespace pelmore;
using namespace pelmore::ui;

// Each slot runs against one temporary config directory and one scripted message host, so answers
// and boxes are cleared before every test to keep the slots independent.
class TOptDlgTest : public QObject {
  Q_OBJECT

 private:
  // Holds the config directory that initTestCase points XDG_CONFIG_HOME at, so the options store
  // never touches the user's real settings.
  QTemporaryDir FTemp;
  TScriptedHost FHost;

  // Returns the whole options store as text, or an empty string when the file cannot be opened;
  // the tests treat empty as "nothing was saved".
  QString StoreText() const {
    QFile f(QString::fromStdString(OptionsStorePath()));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

 private slots:
  void initTestCase() {
    QVERIFY(FTemp.isValid());
    // Set before anything reads OptionsStorePath, so the store path resolves inside the temporary
    // directory.
    qputenv("XDG_CONFIG_HOME", FTemp.filePath("config").toUtf8());
    InstallEngine();
    SetHost(&FHost);
  }
  void cleanupTestCase() { SetHost(nullptr); }
  // Resets the shared state that earlier slots may have changed: recorded message boxes, queued
  // answers, the global options, the saved store and the Win9x switch.
  void init() {
    FHost.Boxes.clear();
    FHost.Answers.clear();
    AppOptions() = TOptions();
    QFile::remove(QString::fromStdString(OptionsStorePath()));
    SetWin9xMode(false);
  }

  // The dialog must store exactly what LenientStrToInt returns: "1.44" stops at the dot and gives
  // 1, "$168000" is hex 0x168000 = 1474560, "4294967297" wraps past 2^32 to 1, and "2147483648"
  // wraps to INT32_MIN.
  void defaultSizeFollowsTheLenientNumberRule() {
    struct Case {
      const char* text;
      int32_t value;
    } cases[] = {{"1.44", 1},          {"abc", 0},         {"$168000", 1474560}, {"", 0},
                 {"   -12kB", -12},    {"+7", 7},          {"0x10", 16},         {"x1f", 31},
                 {"$", 0},             {"-", 0},           {"12 34", 12},        {"4294967297", 1},
                 {"2147483648", INT32_MIN}, {"$FFFFFFFF", -1}, {"1474560", 1474560}};
    TOptionsDialog dlg;
    // One script answers every Execute call in the loop; each Then queues a single handler that
    // fills the edit and then accepts.
    uitest::TDialogScript script;
    for (const Case& c : cases) {
      // Checks the parser on its own first, so that a failure here separates a parsing fault from
      // a dialog fault.
      QCOMPARE(LenientStrToInt(QString::fromLatin1(c.text)), c.value);
      TOptions o;
      script.Then([&](QDialog&) {
        dlg.EditLostDefaultSize->setText(QString::fromLatin1(c.text));
        return int(QDialog::Accepted);
      });
      QVERIFY(dlg.Execute(o));
      QCOMPARE(o.LostDefaultSize, c.value);
      // A text that is not a number must still be accepted silently, with no message box recorded.
      QVERIFY(FHost.Boxes.empty());  // no message for a text that is not a number
    }
    QCOMPARE(script.Unexpected, 0);
  }

  // Fills every control from non-default options, then checks that CopyBack returns an equal
  // object. This round trip only holds if Fill and CopyBack handle the same fields.
  void fillAndCopyBackEveryControl() {
    TOptions o;
    o.UseINT13 = false;
    o.UseINT25 = false;
    o.EnableCache = false;
    o.DeletedCharAnsi = std::string(1, '#');  // GCC 12 warns wrongly on = "#"
    o.DeletedCharMultibyte = "$$";
    o.DeletedUseMultiByte = true;
    o.FindLostFiles = false;
    o.LostDefaultSize = 4096;
    o.OemCodePage = 850;
    o.PicturePreview = false;
    TOptionsDialog dlg;
    dlg.Fill(o);
    QCOMPARE(dlg.PageControl->currentIndex(), 0);
    QCOMPARE(dlg.PageControl->tabText(0), QStringLiteral("Display"));
    QCOMPARE(dlg.PageControl->tabText(1), QStringLiteral("Files"));
    QCOMPARE(dlg.PageControl->tabText(2), QStringLiteral("Drive access"));
    QVERIFY(dlg.RadioButtonCharMultibyte->isChecked());
    QVERIFY(!dlg.RadioButtonCharAnsi->isChecked());
    QCOMPARE(dlg.EditLostDefaultSize->text(), QStringLiteral("4096"));
    QCOMPARE(dlg.EditFont->text(), QString::fromStdString(o.FileListFont.Name));
    // The code page combo shows the number at the start of its entry text, so only the prefix is
    // compared.
    QVERIFY(dlg.ComboBoxCodePage->currentText().startsWith(QStringLiteral("850")));
    QVERIFY(!dlg.CheckBoxPicturePreview->isChecked());
    TOptions back;
    dlg.CopyBack(back);
    QVERIFY(back == o);

    // The ANSI edit takes one character, the multi-byte edit two; an emptied
    // edit stores the empty text.
    dlg.EditDeletedCharAnsi->clear();
    // Typed keys, unlike setText, respect the edits' length limits: "abc" keeps one character and
    // "xyz" keeps two.
    QTest::keyClicks(dlg.EditDeletedCharAnsi, QStringLiteral("abc"));
    dlg.EditDeletedCharMultibyte->clear();
    QTest::keyClicks(dlg.EditDeletedCharMultibyte, QStringLiteral("xyz"));
    dlg.CopyBack(back);
    QCOMPARE(back.DeletedCharAnsi, std::string("a"));
    QCOMPARE(back.DeletedCharMultibyte, std::string("xy"));
    dlg.EditDeletedCharAnsi->clear();
    // The code page is read from the edit text, not from the selected entry.
    dlg.ComboBoxCodePage->setEditText(QStringLiteral("936"));
    dlg.RadioButtonCharAnsi->setChecked(true);
    dlg.CopyBack(back);
    QCOMPARE(back.DeletedCharAnsi, std::string());
    QVERIFY(!back.DeletedUseMultiByte);
    QCOMPARE(back.OemCodePage, 936u);
    // A number that names no code page keeps the one set before.
    for (const char* text : {"12345", "abc", "0"}) {
      dlg.ComboBoxCodePage->setEditText(QString::fromLatin1(text));
      dlg.CopyBack(back);
      QCOMPARE(back.OemCodePage, 936u);
    }
  }

  // With Win9x mode off, the INT13 and INT25 groups and their boxes are disabled. The cache and
  // error-message boxes stay enabled in both modes.
  void win9xGroupsLockedOnTheNtFamily() {
    struct Case {
      bool win9x;
      bool enabled;
    } cases[] = {{false, false}, {true, true}};
    for (const Case& c : cases) {
      SetWin9xMode(c.win9x);
      TOptions o;
      o.UseINT13 = false;
      o.UseINT13EXT = true;
      o.UseINT25 = false;
      TOptionsDialog dlg;
      // The dialog is shown so that the mouse click below reaches a visible widget.
      dlg.show();
      dlg.Fill(o);
      QCOMPARE(dlg.GroupBoxPhysical9X->isEnabled(), c.enabled);
      QCOMPARE(dlg.GroupBoxLogical9X->isEnabled(), c.enabled);
      for (QCheckBox* b : {dlg.CheckBoxUserINT13, dlg.CheckBoxUserINT13EXT, dlg.CheckBoxUserINT25})
        QCOMPARE(b->isEnabled(), c.enabled);
      // The stored values are shown either way; a click changes them only when enabled.
      QVERIFY(!dlg.CheckBoxUserINT13->isChecked());
      QVERIFY(dlg.CheckBoxUserINT13EXT->isChecked());
      // Shows the Drive access tab, which holds the checkboxes to be clicked.
      dlg.PageControl->setCurrentIndex(2);
      QTest::mouseClick(dlg.CheckBoxUserINT13, Qt::LeftButton);
      // An enabled box toggles from unchecked to checked; a disabled one ignores the click and
      // stays unchecked.
      QCOMPARE(dlg.CheckBoxUserINT13->isChecked(), c.enabled);
      QVERIFY(dlg.CheckBoxEnableCache->isEnabled());
      QVERIFY(dlg.CheckBoxEnableWinErrorMsg->isEnabled());
    }
    // Restores the default mode for the slots that follow.
    SetWin9xMode(false);
  }

  // Only sizes 8 to 14 may be confirmed. Below, above or non-numeric sizes disable OK and leave
  // the font edit and sample panel unchanged.
  void fontDialogAcceptsSizesEightToFourteen() {
    struct Case {
      const char* size;
      bool confirmed;
    } cases[] = {{"7", false}, {"8", true}, {"11", true}, {"14", true}, {"15", false}, {"x", false}};
    TOptionsDialog dlg;
    TOptions o;
    dlg.Fill(o);
    uitest::TDialogScript script;
    for (const Case& c : cases) {
      const QString before = dlg.EditFont->text();
      const QFont beforeFont = dlg.PanelSample->font();
      // Starts at the opposite of the expected value, so the check fails if the script handler
      // never runs.
      bool okEnabled = !c.confirmed;
      script.Then([&](QDialog& d) {
        auto& fd = dynamic_cast<TFontDialog&>(d);
        // Clears any earlier result, so only a click that the dialog accepts can set it to
        // Accepted.
        fd.setResult(QDialog::Rejected);
        fd.ComboBoxSize->setEditText(QString::fromLatin1(c.size));
        okEnabled = fd.OKBtn->isEnabled();
        fd.OKBtn->click();  // refused when disabled: the dialog stays open
        // Even a forced OK cannot confirm a size outside the limits.
        return int(QDialog::Accepted);
      });
      dlg.ButtonSelectFontClick();
      QCOMPARE(okEnabled, c.confirmed);
      TOptions back;
      dlg.CopyBack(back);
      if (c.confirmed) {
        QCOMPARE(back.FileListFont.Size, QByteArray(c.size).toInt());
        // The sample panel takes its pixel size from the negated font Height.
        QCOMPARE(dlg.PanelSample->font().pixelSize(), -back.FileListFont.Height);
      } else {
        QCOMPARE(dlg.EditFont->text(), before);
        QCOMPARE(dlg.PanelSample->font(), beforeFont);
      }
    }
    QCOMPARE(script.Unexpected, 0);
  }

  // Runs the options command from the main window. Save writes the options and store at once,
  // while Cancel after it keeps those saved values and applies no switches.
  void saveThenCancelKeepsSavedValuesButNotTheSwitches() {
    TMainForm form({});
    // The options action is checked for enabled right after this; the test assumes it depends on
    // the form being activated.
    form.Activated = true;
    uitest::TDialogScript script;
    QVERIFY(form.ActOptions->isEnabled());
    QVERIFY(form.ActSystemInfo->isEnabled());
    QVERIFY(form.ActAbout->isEnabled());
    const QFont listFont = form.ListDetails->font();
    QVERIFY(CacheEnabled);
    // Save answered No first: nothing is copied or written.
    bool unchangedAfterNo = false;
    // Answers are used in order: the first Save click gets No, the second gets Yes.
    FHost.Answer(TModalResult::No);
    FHost.Answer(TModalResult::Yes);
    script.Then([&](QDialog& d) {
      auto& dlg = dynamic_cast<TOptionsDialog&>(d);
      dlg.CheckBoxEnableCache->setChecked(false);
      dlg.EditLostDefaultSize->setText(QStringLiteral("$168000"));
      // Queued from inside the handler so that it answers the font dialog opened by the button
      // click below.
      script.Then([](QDialog& f) {
        dynamic_cast<TFontDialog&>(f).ComboBoxSize->setEditText(QStringLiteral("14"));
        return int(QDialog::Accepted);
      });
      dlg.ButtonSelectFont->click();
      dlg.EditLostDefaultSize->setText(QStringLiteral("1.44"));
      dlg.ButtonSave->click();  // No
      // After No, the store must still be empty and the global options must keep their defaults,
      // including LostDefaultSize 1474560.
      unchangedAfterNo = StoreText().isEmpty() && AppOptions().EnableCache && AppOptions().LostDefaultSize == 1474560;
      dlg.ButtonSave->click();  // Yes
      // This edit comes after the Yes save, so Cancel must throw it away and the saved 1 must
      // remain.
      dlg.EditLostDefaultSize->setText(QStringLiteral("77"));  // changed after Save, then cancelled
      return int(QDialog::Rejected);
    });
    form.ActOptions->trigger();
    QCOMPARE(script.Unexpected, 0);
    QVERIFY(unchangedAfterNo);
    // Both Save clicks show the same Yes/No warning, and no other message is recorded.
    QCOMPARE(FHost.Boxes.size(), size_t(2));
    QCOMPARE(FHost.Boxes[0].Kind, TMsgKind::Warning);
    QCOMPARE(FHost.Boxes[0].Buttons, TMsgButtons::YesNo);
    QCOMPARE(FHost.Boxes[0].Text,
             std::string("If you save the options any lost or deleted data\ron the system drive may be "
                         "overwritten!\r\rAre you sure to proceed?"));
    // The settings object and the store have the saved values...
    QVERIFY(!AppOptions().EnableCache);
    // The saved text was "1.44", which the lenient rule reads as 1.
    QCOMPARE(AppOptions().LostDefaultSize, 1);
    QCOMPARE(AppOptions().FileListFont.Size, 14);
    // The store holds registry-style dword entries, so 0 and 1 appear as eight hex digits.
    QVERIFY(StoreText().contains(QStringLiteral("\"EnableCache\"=dword:00000000")));
    QVERIFY(StoreText().contains(QStringLiteral("\"LostDefaultSize\"=dword:00000001")));
    // ...the access switches and the list font wait for OK or the next start.
    QVERIFY(CacheEnabled);
    QCOMPARE(form.ListDetails->font(), listFont);

    // OK applies them, the preview pane and its menu entry included.
    QVERIFY(form.ActPicturePreview->isChecked());
    script.Then([](QDialog& d) {
      dynamic_cast<TOptionsDialog&>(d).CheckBoxPicturePreview->setChecked(false);
      return int(QDialog::Accepted);
    });
    // OK applies the saved cache and font changes as well as the unticked preview box.
    form.ActOptions->trigger();
    QVERIFY(!AppOptions().PicturePreview);
    QVERIFY(!form.ActPicturePreview->isChecked());
    QVERIFY(form.PicturePreview->isHidden());
    QVERIFY(!CacheEnabled);
    QCOMPARE(form.ListDetails->font().pixelSize(), -AppOptions().FileListFont.Height);
    // Restores the global switch that OK cleared, so it cannot leak into other tests.
    CacheEnabled = true;
  }
};

QTEST_MAIN(TOptDlgTest)
#include "test_optdlg.moc"
