// The main window over a small FAT16 image: start, drive choice, the folder
// tree and entry list, the commands and their enabled states, rename, save.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QAbstractItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <set>

#include "fatfs/diskfs.h"
#include "fixtures/fatimg.h"
#include "foundation/debuglog.h"
#include "platform/sources.h"
#include "recovery/engine.h"
#include "storage/devicelist.h"
#include "storage/drivelist.h"
#include "ui/debugwin.h"
#include "ui/dirseldlg.h"
#include "ui/drvdlg.h"
#include "ui/fatdlg.h"
#include "ui/finddlg.h"
#include "ui/mainform.h"
#include "ui/propdlg.h"
#include "ui/rangedlg.h"
#include <QClipboard>
#include <QGroupBox>
#include <QHeaderView>
#include <QFileInfo>
#include "uitest.h"

using namespace pelmore;
using namespace pelmore::ui;

namespace {

std::vector<uint8_t> Pattern(size_t n, uint8_t variant) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(variant + i * 7 + (i >> 8));
  return v;
}

fatimg::FileOptions On(int year, int month, int day) {
  fatimg::FileOptions o;
  o.modified.year = year;
  o.modified.month = month;
  o.modified.day = day;
  return o;
}

QStringList Captions(const TMainForm& form) {
  QStringList out;
  for (int r = 0; r < form.ListModel->rowCount(); ++r) out << form.ListModel->Text(r, 0);
  return out;
}

QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& text) {
  for (int i = 0; parent && i < parent->childCount(); ++i)
    if (parent->child(i)->text(0) == text) return parent->child(i);
  return nullptr;
}

QTreeWidgetItem* TopNode(const TMainForm& form, const QString& text) {
  for (int i = 0; i < form.TreeView1->topLevelItemCount(); ++i)
    if (form.TreeView1->topLevelItem(i)->text(0) == text) return form.TreeView1->topLevelItem(i);
  return nullptr;
}

}  // namespace

class TMainWindowTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir FTemp;
  TScriptedHost FHost;
  std::vector<uint8_t> FGone;
  std::string FSecond;
  int FBulkDat = 0;
  std::unique_ptr<uitest::TDialogScript> FScript;
  std::unique_ptr<TMainForm> FForm;

  TMainForm& Form() { return *FForm; }

  // Chooses a volume of the drive dialog (the first: UITEST, the second: THIRD).
  void OpenDrive(int index = 0) {
    FScript->Then([index](QDialog& d) {
      auto& dlg = dynamic_cast<TDriveDlg&>(d);
      dlg.ListView1->setCurrentItem(dlg.ListView1->topLevelItem(index));
      return int(QDialog::Accepted);
    });
    Form().SelectDrive();
    QCOMPARE(Form().Mode, 2);
    QVERIFY(Form().CurrentDrive);
  }

  void Select(QTreeWidgetItem* node) {
    QVERIFY(node);
    Form().TreeView1->setCurrentItem(node);
    QCOMPARE(Form().CurrentNode, node);
  }

  void SelectRows(const QStringList& captions) {
    auto* sel = Form().ListDetails->selectionModel();
    sel->clearSelection();
    for (int r = 0; r < Form().ListModel->rowCount(); ++r)
      if (captions.contains(Form().ListModel->Text(r, 0)))
        sel->select(Form().ListModel->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Form().ListClick();
  }

  void OpenRoot() {
    OpenDrive();
    QTreeWidgetItem* root = TopNode(Form(), "Root");
    root->setExpanded(true);
    Select(root);
  }

 private slots:
  void initTestCase() {
    QVERIFY(FTemp.isValid());
    qputenv("XDG_CONFIG_HOME", FTemp.filePath("config").toUtf8());
    InstallEngine();
    platform::SetImagesOnly(true);

    fatimg::VolumeParams volParams;
    volParams.totalSectors = 8192;
    volParams.numFats = 2;
    volParams.label = "UITEST";
    fatimg::Volume vol(volParams);
    for (const char* f : {"A1", "B2", "C3"}) {
      vol.AddFolder(std::string("/") + f);
      vol.AddFile(std::string("/") + f + "/IN" + f + ".TXT", std::string("inside ") + f);
    }
    vol.AddFile("/ONE.TXT", Pattern(1000, 1), On(1999, 12, 31));
    vol.AddFile("/TWO.TXT", Pattern(2047, 2), On(2000, 1, 1));
    vol.AddFile("/TEN.TXT", Pattern(10, 3), On(2005, 6, 15));
    vol.AddFile("/NINE.TXT", Pattern(9, 4), On(2005, 6, 15));
    FGone = Pattern(3000, 9);
    vol.AddFile("/GONE.TXT", FGone);
    vol.Delete("/GONE.TXT");
    const std::string image = FTemp.filePath("ui.img").toStdString();
    vol.WriteTo(image);
    std::string error;
    QVERIFY2(platform::AddImageFile(image, &error), error.c_str());

    fatimg::VolumeParams small;
    small.totalSectors = 2880;
    small.label = "SECOND";
    fatimg::Volume second(small);
    second.AddFile("/ALONE.TXT", std::string("second image"));
    FSecond = FTemp.filePath("second.img").toStdString();
    second.WriteTo(FSecond);

    // A second volume for switching, with a lost folder (its entry reused by
    // another file) and a few thousand files for the name search.
    fatimg::VolumeParams thirdParams;
    thirdParams.type = fatimg::FatType::Fat16;
    thirdParams.totalSectors = 65536;
    thirdParams.label = "THIRD";
    fatimg::Volume third(thirdParams);
    third.AddFolder("/PARENT");
    third.AddFolder("/PARENT/SUB");
    third.AddFile("/PARENT/SUB/DEEP.TXT", std::string("deep"));
    third.AddFile("/PARENT/TOP.TXT", std::string("top"));
    third.OverwriteEntry("/PARENT", "/NEW.TXT", std::vector<uint8_t>{'n'});
    FBulkDat = 0;
    for (int d = 0; d < 40; ++d) {
      const std::string folder = "/BULK" + std::to_string(d);
      third.AddFolder(folder);
      for (int f = 0; f < 60; ++f) {
        const bool dat = f % 2 == 0;
        third.AddFile(folder + "/F" + std::to_string(f) + (dat ? ".DAT" : ".TXT"), std::string("x"));
        FBulkDat += dat ? 1 : 0;
      }
    }
    const std::string thirdImage = FTemp.filePath("third.img").toStdString();
    third.WriteTo(thirdImage);
    QVERIFY2(platform::AddImageFile(thirdImage, &error), error.c_str());

    uitest::UseEventLoop(FHost);
    SetHost(&FHost);
  }

  void cleanupTestCase() { SetHost(nullptr); }

  void init() {
    FHost.Boxes.clear();
    FScript = std::make_unique<uitest::TDialogScript>();
    FForm = std::make_unique<TMainForm>(QStringList{});
    FForm->Activated = true;  // the welcome dialog has tests of its own
    FForm->show();
    QApplication::setActiveWindow(FForm.get());
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
  }

  void cleanup() {
    FForm.reset();
    QCOMPARE(FScript->Unexpected, 0);
    FScript.reset();
  }

  void startsInModeOneAndLogs() {
    QCOMPARE(Form().Mode, 1);
    QCOMPARE(Form().PageControl->currentWidget(), Form().DummyPage);
    QVERIFY(!Form().menuBar()->isVisible());
    QVERIFY(!Form().ActSave->isEnabled());
    QVERIFY(Form().ActDrive->isEnabled());
    const auto& lines = AppDebugBox().Lines();
    QVERIFY(std::find(lines.begin(), lines.end(), "application started") != lines.end());
    QVERIFY(!Form().DebugWindow->isVisible());
    QCOMPARE(Form().Toolbar->height(), 64);
  }

  void panelZeroFollowsTheWindowWidth() {
    for (int width : {900, 1144, 640}) {
      Form().resize(width, 600);
      QCOMPARE(Form().Panel[0]->width(), Form().frameGeometry().width() - 400);
    }
  }

  // With the menu hidden, Ctrl+O still runs the drive command; Ctrl+A selects
  // the rows only once a drive is open.
  void shortcutsWorkWithTheMenuHidden() {
    FScript->Then([](QDialog& d) {
      auto& dlg = dynamic_cast<TDriveDlg&>(d);
      dlg.ListView1->setCurrentItem(dlg.ListView1->topLevelItem(0));
      return int(QDialog::Accepted);
    });
    int triggered = 0;
    connect(Form().ActSelectAll, &QAction::triggered, [&] { ++triggered; });
    QTest::keyClick(&Form(), Qt::Key_A, Qt::ControlModifier);  // mode 1: the entry is disabled
    QCOMPARE(triggered, 0);
    QTest::keyClick(&Form(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(FScript->Shown, 1);
    QCOMPARE(Form().Mode, 2);
    Select(TopNode(Form(), "Root"));
    QVERIFY(Form().ListModel->rowCount() > 0);
    QVERIFY(Form().SelectedRows().isEmpty());
    QTest::keyClick(&Form(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(triggered, 1);
    QCOMPARE(Form().SelectedRows().size(), Form().ListModel->rowCount());
    QCOMPARE(Form().Panel[0]->text(), QStringLiteral("%1 Object(s) selected").arg(Form().ListModel->rowCount()));
  }

  // A rescan frees the open volume: cancelling the dialog afterwards leaves the
  // window without a drive instead of with views into freed folders.
  void rescanDropsTheOpenDrive() {
    OpenRoot();
    QVERIFY(Form().ListModel->rowCount() > 0);
    FScript->Then([this](QDialog& d) {
      FHost.Answer(TModalResult::Yes);
      dynamic_cast<TDriveDlg&>(d).Button3Click();
      return int(QDialog::Rejected);
    });
    Form().SelectDrive();
    QCOMPARE(Form().Mode, 1);
    QVERIFY(!Form().CurrentDrive);
    QCOMPARE(Form().TreeView1->topLevelItemCount(), 0);
    QCOMPARE(Form().ListModel->rowCount(), 0);
    OpenDrive();  // and a drive opens again
    QCOMPARE(Form().TreeView1->topLevelItemCount(), 4);
  }

  void cancellingTheDriveDialogChangesNothing() {
    FScript->Then([](QDialog&) { return int(QDialog::Rejected); });
    Form().SelectDrive();
    QCOMPARE(Form().Mode, 1);
    QVERIFY(!Form().CurrentDrive);
    QVERIFY(!Form().NeedDeviceScan);
  }

  // The drive dialog lists "no", 1, 2 for a volume with two FATs; a copy chosen
  // in the combo box stays on the volume when the dialog is cancelled.
  void driveDialogFatListAndCancel() {
    QVERIFY(ScanDevicesAndDrives(*Form().DeviceList, *Form().DriveList));
    Form().NeedDeviceScan = false;
    TFATdrive* fat = nullptr;
    bool okBefore = true, okAfter = false, findAfter = false, physicalFat = true;
    int preselected = -1;
    QStringList items;
    QString caption;
    FScript->Then([&, this](QDialog& d) {
      auto& dlg = dynamic_cast<TDriveDlg&>(d);
      if (!dlg.ListView1->topLevelItem(0)) return int(QDialog::Rejected);
      okBefore = dlg.ButtonOK->isEnabled();
      dlg.ListView1->setCurrentItem(dlg.ListView1->topLevelItem(0));
      for (int i = 0; i < dlg.ComboBoxFAT->count(); ++i) items << dlg.ComboBoxFAT->itemText(i);
      preselected = dlg.ComboBoxFAT->currentIndex();
      okAfter = dlg.ButtonOK->isEnabled();
      findAfter = dlg.ButtonFind->isEnabled();
      caption = dlg.ListView1->topLevelItem(0)->text(0);
      dlg.ComboBoxFAT->setCurrentIndex(2);
      emit dlg.ComboBoxFAT->activated(2);
      fat = dynamic_cast<TFATdrive*>(Form().DriveList->Items(0));
      // The physical page takes the FAT list away.
      dlg.PageControl1->setCurrentIndex(1);
      physicalFat = dlg.ComboBoxFAT->isEnabled() || dlg.ComboBoxFAT->count() > 0;
      return int(QDialog::Rejected);
    });
    Form().SelectDrive();
    QVERIFY(fat);
    QVERIFY(!okBefore);
    QCOMPARE(items, (QStringList{"no", "1", "2"}));
    QCOMPARE(preselected, 1);
    QVERIFY(okAfter && findAfter);
    QVERIFY2(caption.contains("   on "), qPrintable(caption));
    QVERIFY(!physicalFat);
    QCOMPARE(int(fat->FATCopy), 2);
    QCOMPARE(Form().Mode, 1);
  }

  // The search button proposes the whole small device; Cancel scans nothing.
  // The rescan question: No keeps a lost volume, Yes drops it.
  void driveDialogSearchAndRescan() {
    QVERIFY(ScanDevicesAndDrives(*Form().DeviceList, *Form().DriveList));
    TDriveList& drives = *Form().DriveList;
    TDriveDlg& dlg = *Form().DriveDlg;
    dlg.show();
    dlg.PageControl1->setCurrentIndex(1);
    dlg.ListView2->setCurrentItem(dlg.ListView2->topLevelItem(0));
    QVERIFY(dlg.ButtonFind->isEnabled());
    QString group2, end;
    FScript->Then([&](QDialog& d) {
      auto& f = dynamic_cast<TRangeForm&>(d);
      group2 = f.GroupBox2->title();
      end = f.EditEnd->text();
      return int(QDialog::Rejected);
    });
    const int before = drives.Count();
    dlg.ButtonFindClick();
    QCOMPARE(group2, QStringLiteral("End sector (max. 8191)"));
    QCOMPARE(end, QStringLiteral("8191"));
    QCOMPARE(drives.Count(), before);
    QCOMPARE(dlg.PageControl1->currentIndex(), 1);

    FScript->Then([](QDialog&) { return int(QDialog::Accepted); });
    dlg.ButtonFindClick();  // the listed volume at sector 0 is not added again
    QCOMPARE(dlg.PageControl1->currentIndex(), 0);
    QCOMPARE(dlg.ListView1->topLevelItemCount(), drives.Count());

    // The device holds one volume at its sector 0, which no partition table can list.
    dlg.ListView1->setCurrentItem(dlg.ListView1->topLevelItem(0));
    QVERIFY(dlg.ButtonCopyTable->isEnabled());
    const size_t boxes = FHost.Boxes.size();
    dlg.ButtonCopyTableClick();
    QCOMPARE(FHost.Boxes.size(), boxes + 1);
    QCOMPARE(FHost.Boxes.back().Caption, std::string("copy to clipboard"));

    drives.AddLostDrive(drives.Items(0)->Device, 0);
    const int withLost = drives.Count();
    FHost.Answer(TModalResult::No);
    dlg.Button3Click();
    QCOMPARE(drives.Count(), withLost);
    FHost.Answer(TModalResult::Yes);
    dlg.Button3Click();
    QCOMPARE(drives.Count(), withLost - 1);
    QCOMPARE(FHost.Boxes.back().Caption, std::string("Rescan for drives"));
    QCOMPARE(FHost.Boxes.back().Buttons, TMsgButtons::YesNo);
    dlg.hide();
  }

  // Five quick selection changes list only the folder of the last one.
  void quickSelectionChangesListOnlyTheLast() {
    OpenRoot();
    QTreeWidgetItem* root = TopNode(Form(), "Root");
    QVERIFY(Child(root, "C3"));
    const int fills = Form().FillCount;
    Form().TreeView1->setFocus();
    // A held-down arrow key: each further press arrives while the previous
    // selection change is still waiting.
    int pressesLeft = 4;
    FHost.OnProcessMessages = [&] {
      QCoreApplication::processEvents();
      FHost.Advance(10);
      if (pressesLeft > 0 && FHost.ProcessMessagesCount % 3 == 0) {
        --pressesLeft;
        QTest::keyClick(Form().TreeView1, Qt::Key_Down);
      }
    };
    QTest::keyClick(Form().TreeView1, Qt::Key_Down);
    uitest::UseEventLoop(FHost);
    QCOMPARE(pressesLeft, 0);
    // Root, A1, B2, C3, Deleted, Lost: the fifth step lands on "Lost".
    QCOMPARE(Form().TreeView1->currentItem(), TopNode(Form(), "Lost"));
    QCOMPARE(Form().FillCount - fills, 1);
    QCOMPARE(Form().CurrentNode, TopNode(Form(), "Lost"));
    QCOMPARE(Form().ChangeTicket, 0);
  }

  void sortingBySizeAndDate() {
    OpenRoot();
    QCOMPARE(Captions(Form()).mid(0, 3), (QStringList{"A1", "B2", "C3"}));
    Form().HeaderClick(1);  // "Size", ascending: folders first, 9 before 10
    QCOMPARE(Captions(Form()), (QStringList{"A1", "B2", "C3", "NINE.TXT", "TEN.TXT", "ONE.TXT", "TWO.TXT"}));
    Form().HeaderClick(1);  // again: descending, folders last
    QCOMPARE(Captions(Form()), (QStringList{"TWO.TXT", "ONE.TXT", "TEN.TXT", "NINE.TXT", "A1", "B2", "C3"}));
    QVERIFY(!Form().SortAscending);
    Form().HeaderClick(2);  // a new column starts ascending; dates by day
    const QStringList byDate = Captions(Form());
    QVERIFY(byDate.indexOf("ONE.TXT") < byDate.indexOf("TWO.TXT"));
    QVERIFY(byDate.indexOf("TWO.TXT") < byDate.indexOf("TEN.TXT"));
    // The order holds when another folder is listed.
    Form().SortBy(1);
    Form().SetSortAscending(false);
    Select(TopNode(Form(), "Root"));
    QCOMPARE(Captions(Form()).front(), QStringLiteral("TWO.TXT"));
  }

  void commandsFollowTheSelection() {
    OpenRoot();
    Form().ShowViewer = [](TCustomDrive&, const std::string&, uint8_t, uint32_t, uint32_t, bool) {};
    struct TCase {
      QStringList rows;
      bool save, rename, view;
    };
    const TCase cases[] = {
        {{}, false, false, false},
        {{"ONE.TXT"}, true, true, true},
        {{"A1"}, true, true, false},
        {{"ONE.TXT", "A1"}, true, false, false},
        {{"ONE.TXT", "TWO.TXT", "TEN.TXT"}, true, false, false},
    };
    for (const TCase& c : cases) {
      SelectRows(c.rows);
      const QByteArray what = c.rows.join(',').toUtf8();
      QVERIFY2(Form().ActSave->isEnabled() == c.save && Form().CtxSave->isEnabled() == c.save &&
                   Form().ButtonSave->isEnabled() == c.save, what);
      QVERIFY2(Form().ActRename->isEnabled() == c.rename && Form().ActProperties->isEnabled() == c.rename &&
                   Form().CtxRename->isEnabled() == c.rename, what);
      QVERIFY2(Form().ActViewHex->isEnabled() == c.view && Form().CtxViewText->isEnabled() == c.view, what);
    }
  }

  // An error escaping a command is shown in a box and the window goes on.
  void errorsOfACommandShowABox() {
    OpenRoot();
    Form().ShowViewer = [](TCustomDrive&, const std::string&, uint8_t, uint32_t, uint32_t, bool) {
      throw std::runtime_error("viewer failed");
    };
    SelectRows({"ONE.TXT"});
    FScript->Then([](QDialog&) { return int(QDialog::Accepted); });
    Form().ActViewHex->trigger();
    QCOMPARE(FHost.Boxes.size(), size_t(1));
    QCOMPARE(FHost.Boxes[0].Kind, TMsgKind::Error);
    QCOMPARE(FHost.Boxes[0].Text, std::string("viewer failed"));
    SelectRows({"A1"});
    Form().ListDblClick();
    QCOMPARE(Captions(Form()), QStringList{"INA1.TXT"});
  }

  void viewStyles() {
    OpenRoot();
    const struct {
      QAction* action;
      bool icons;
      QListView::ViewMode mode;
    } cases[] = {{Form().ActLargeIcons, true, QListView::IconMode},
                 {Form().ActSmallIcons, true, QListView::IconMode},
                 {Form().ActList, true, QListView::ListMode},
                 {Form().ActDetails, false, QListView::ListMode}};
    for (const auto& c : cases) {
      c.action->trigger();
      QVERIFY(c.action->isChecked());
      QCOMPARE(Form().ListStack->currentWidget() == Form().ListIcons, c.icons);
      if (c.icons) QCOMPARE(Form().ListIcons->viewMode(), c.mode);
    }
    // The selection is shared: rows chosen in one style stay chosen in another.
    SelectRows({"ONE.TXT", "TWO.TXT"});
    Form().ActLargeIcons->trigger();
    QCOMPARE(Form().ListIcons->selectionModel()->selectedRows().size(), 2);
    QCOMPARE(Form().ListIcons->iconSize(), QSize(32, 32));
  }

  void statusCountsAndSizes() {
    OpenRoot();
    QCOMPARE(Form().Panel[0]->text(), QStringLiteral("7 Object(s)"));
    QCOMPARE(Form().Panel[1]->text(), QStringLiteral("2 KB"));  // 1000 + 2047 + 10 + 9 = 3066
    SelectRows({"ONE.TXT", "TWO.TXT", "TEN.TXT"});
    QCOMPARE(Form().Panel[0]->text(), QStringLiteral("3 Object(s) selected"));
    QCOMPARE(Form().Panel[1]->text(), QStringLiteral("2 KB"));
    SelectRows({"A1", "B2"});
    QCOMPARE(Form().Panel[0]->text(), QStringLiteral("2 Object(s) selected"));
    QCOMPARE(Form().Panel[1]->text(), QStringLiteral("0 KB"));
    QCOMPARE(Form().ContentTitle->text(), QStringLiteral("Content of 'Root'"));
  }

  // In-place rename through the editor: a sibling's name (or the unchanged
  // name) is refused with the box and the old caption comes back.
  void renameToASiblingIsRefused() {
    OpenRoot();
    const auto renameTo = [this](const QString& from, const QString& to) {
      SelectRows({from});
      Form().ListDetails->setFocus();
      Form().SetFocusPane(2);
      Form().Rename();
      QLineEdit* editor = nullptr;
      for (QLineEdit* e : Form().ListDetails->findChildren<QLineEdit*>())
        if (e->isVisible()) editor = e;
      if (!editor) return false;
      editor->setText(to);
      QTest::keyClick(editor, Qt::Key_Return);
      QCoreApplication::processEvents();  // the editor commits through a queued call
      return true;
    };
    QVERIFY(renameTo("ONE.TXT", "TWO.TXT"));
    QCOMPARE(FHost.Boxes.size(), size_t(1));
    QCOMPARE(FHost.Boxes[0].Text, std::string("ONE.TXT cannot be renamed: an item with this name already "
                                              "exists. Please choose another name."));
    QCOMPARE(FHost.Boxes[0].Kind, TMsgKind::Information);
    QVERIFY(Captions(Form()).contains("ONE.TXT"));
    QCOMPARE(Captions(Form()).count("TWO.TXT"), 1);

    QVERIFY(renameTo("ONE.TXT", "ONE.TXT"));
    QCOMPARE(FHost.Boxes.size(), size_t(2));

    QVERIFY(renameTo("ONE.TXT", "FIRST.TXT"));
    QCOMPARE(FHost.Boxes.size(), size_t(2));
    QVERIFY(Captions(Form()).contains("FIRST.TXT"));
    auto* root = Form().CurrentDrive->RootDir;
    bool renamed = false;
    for (const auto& item : *root->Items)
      if (auto* f = dynamic_cast<TCustomFile*>(item.get())) renamed |= f->Name == "FIRST.TXT";
    QVERIFY(renamed);
  }

  // A tree node edited in place renames its folder; an edit left with Escape
  // renames nothing, also when the node changes afterwards.
  void renameATreeNode() {
    OpenRoot();
    QTreeWidgetItem* a1 = Child(TopNode(Form(), "Root"), "A1");
    QVERIFY(a1);
    auto* folder = dynamic_cast<TCustomDirectory*>(NodeOf(a1)->Data());
    const auto edit = [&](const QString& text, Qt::Key key) {
      Form().TreeView1->setCurrentItem(a1);
      Form().SetFocusPane(1);
      Form().Rename();
      QLineEdit* editor = nullptr;
      for (QLineEdit* e : Form().TreeView1->findChildren<QLineEdit*>())
        if (e->isVisible()) editor = e;
      if (!editor) return false;
      editor->setText(text);
      QTest::keyClick(editor, key);
      QCoreApplication::processEvents();
      return true;
    };
    QVERIFY(edit("KEPT", Qt::Key_Escape));
    a1->setText(0, "CHANGED BY CODE");
    QCOMPARE(folder->Name, std::string("A1"));
    QVERIFY(edit("RENAMED", Qt::Key_Return));
    QCOMPARE(folder->Name, std::string("RENAMED"));
  }

  // The view commands offer "no FAT (consecutive)" first under "Deleted", and
  // the volume's FAT copy elsewhere.
  void viewPreselectsNoFatUnderDeleted() {
    OpenRoot();
    QString chosen;
    int fats = 0;
    const auto capture = [&](QDialog& d) {
      auto& dlg = dynamic_cast<TFATSelectDialog&>(d);
      chosen = dlg.ComboBoxFAT->currentText();
      fats = dlg.ComboBoxFAT->count();
      return int(QDialog::Rejected);
    };
    SelectRows({"ONE.TXT"});
    FScript->Then(capture);
    Form().ViewAs(true);
    QCOMPARE(chosen, QStringLiteral("FAT 1"));
    QCOMPARE(fats, 3);

    Select(TopNode(Form(), "Deleted"));
    QVERIFY(Captions(Form()).contains("_ONE.TXT"));
    SelectRows({"_ONE.TXT"});
    FScript->Then(capture);
    Form().ViewAs(false);
    QCOMPARE(chosen, QStringLiteral("no FAT (consecutive)"));
  }

  // Saving a deleted file from "Deleted" through the destination dialog gives
  // back its original bytes.
  void saveDeletedFileGivesOriginalBytes() {
    OpenRoot();
    Select(TopNode(Form(), "Deleted"));
    SelectRows({"_ONE.TXT"});
    const QString target = FTemp.filePath("saved");
    QVERIFY(QDir().mkpath(target));
    int preselected = -1;
    FScript->Then([&](QDialog& d) {
      auto& dlg = dynamic_cast<TDirSelectDialog&>(d);
      preselected = dlg.ComboBoxFAT->currentIndex();
      dlg.SelectFolder(target);
      return int(QDialog::Accepted);
    });
    QString summary;
    FScript->Then([&](QDialog& d) {
      summary = dynamic_cast<QMessageBox&>(d).text();
      return int(QDialog::Accepted);
    });
    Form().Save();
    QCOMPARE(preselected, 0);
    QCOMPARE(summary, QStringLiteral("1 file(s) saved to %1.").arg(target));
    QFile saved(target + "/_ONE.TXT");
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QCOMPARE(bytes, QByteArray(reinterpret_cast<const char*>(FGone.data()), qsizetype(FGone.size())));
    QVERIFY(FHost.MainWindowEnabled);
  }

  void doubleClickAndParentFolder() {
    OpenRoot();
    auto image = [](QTreeWidgetItem* item) { return NodeOf(item)->ImageIndex(); };
    QTreeWidgetItem* root = TopNode(Form(), "Root");
    QCOMPARE(image(root), 1);  // expanded
    QCOMPARE(image(TopNode(Form(), "Deleted")), 2);
    QCOMPARE(image(Child(root, "A1")), 0);
    // A right click selects the row and pops up the context menu.
    const QRect row0 = Form().ListDetails->visualRect(Form().ListModel->index(0, 0));
    QTest::mousePress(Form().ListDetails->viewport(), Qt::RightButton, {}, row0.center());
    QVERIFY(Form().ContextMenu->isVisible());
    QVERIFY(Form().CtxSave->isEnabled());
    Form().ContextMenu->hide();
    QTest::mouseRelease(Form().ListDetails->viewport(), Qt::RightButton, {}, row0.center());
    SelectRows({"B2"});
    Form().ListDblClick();
    QCOMPARE(Captions(Form()), QStringList{"INB2.TXT"});
    QCOMPARE(Form().CurrentNode, Child(TopNode(Form(), "Root"), "B2"));
    QVERIFY(Form().ButtonParent->isEnabled());
    QCOMPARE(Form().ContentTitle->text(), QStringLiteral("Content of 'Root\\B2'"));
    SelectRows({"INB2.TXT"});
    Form().ListDblClick();  // a file: nothing happens
    QCOMPARE(Captions(Form()), QStringList{"INB2.TXT"});
    Form().ParentFolder();
    QCOMPARE(Form().CurrentNode, TopNode(Form(), "Root"));
    QCOMPARE(Form().TreeView1->currentItem(), TopNode(Form(), "Root"));
    QVERIFY(Captions(Form()).contains("B2"));
    root->setExpanded(false);
    QCOMPARE(image(root), 0);
  }

  // Find by name through the find dialog: the hits land under "Searched",
  // which is selected and listed.
  void findByNameFillsSearched() {
    OpenRoot();
    FHost.OnProcessMessages = [this] {
      QCoreApplication::processEvents();
      FHost.Advance(10);
      ui::TFindDialog& dlg = *Form().FindDialog;
      if (dlg.isVisible() && dlg.ButtonStart->isEnabled()) {
        dlg.EditName->setText("IN*.TXT");
        QTest::mouseClick(dlg.ButtonStart, Qt::LeftButton);
      }
    };
    Form().Find();
    uitest::UseEventLoop(FHost);
    QTreeWidgetItem* searched = TopNode(Form(), "Searched");
    QCOMPARE(Form().CurrentNode, searched);
    QCOMPARE(Form().TreeView1->currentItem(), searched);
    QStringList hits = Captions(Form());
    hits.sort();
    QCOMPARE(hits, (QStringList{"INA1.TXT", "INB2.TXT", "INC3.TXT"}));
    QVERIFY(!Form().FindDialog->isVisible());
    // A second search replaces the hits; ending it before Start keeps them.
    FHost.OnProcessMessages = [this] {
      QCoreApplication::processEvents();
      FHost.Advance(10);
      if (Form().FindDialog->isVisible()) QTest::mouseClick(Form().FindDialog->ButtonCancel, Qt::LeftButton);
    };
    Form().Find();
    uitest::UseEventLoop(FHost);
    QCOMPARE(Form().CurrentDrive->SearchedDir->Items->size(), size_t(3));
  }

  void propertiesChangeTheRow() {
    OpenRoot();
    SelectRows({"ONE.TXT"});
    Form().ListDetails->setFocus();
    Form().SetFocusPane(2);
    QString shownName;
    FScript->Then([&](QDialog& d) {
      auto& dlg = dynamic_cast<TItemPropertiesDialog&>(d);
      shownName = dlg.EditName->text();
      dlg.EditName->setText("FIXED.TXT");
      dlg.EditSize->setText("12");
      return int(QDialog::Accepted);
    });
    Form().Properties();
    QCOMPARE(shownName, QStringLiteral("ONE.TXT"));
    const int row = Captions(Form()).indexOf("FIXED.TXT");
    QVERIFY(row >= 0);
    QCOMPARE(Form().ListModel->Text(row, 1), QStringLiteral("12"));
    auto* file = dynamic_cast<TFATFile*>(Form().RowItem(row)->Data());
    QVERIFY(file);
    QCOMPARE(file->Size, 12u);
    QCOMPARE(file->Name, std::string("FIXED.TXT"));
  }

  // The tree fills again after another volume was shown, the title does not
  // stay from the volume before, and a lost folder opened from the list
  // becomes the current folder (title, Backspace).
  void treeRefillsAfterSwitchingVolumes() {
    OpenRoot();
    QCOMPARE(TopNode(Form(), "Root")->childCount(), 3);
    QCOMPARE(Form().ContentTitle->text(), QStringLiteral("Content of 'Root'"));
    OpenDrive(1);
    QCOMPARE(Form().ContentTitle->text(), QString());
    // Lost data of THIRD: the folder whose entry was reused.
    FScript->Then([](QDialog&) { return int(QDialog::Accepted); });  // the cluster range
    Form().FindLostData();
    QTreeWidgetItem* lost = TopNode(Form(), "Lost");
    QVERIFY(lost->childCount() > 0);
    Select(lost);
    int folderRow = -1;
    for (int r = 0; r < Form().ListModel->rowCount() && folderRow < 0; ++r)
      if (dynamic_cast<TCustomDirectory*>(Form().RowItem(r)->Data())) folderRow = r;
    QVERIFY(folderRow >= 0);
    const QString lostName = Form().ListModel->Text(folderRow, 0);
    SelectRows({lostName});
    Form().ListDblClick();
    QCOMPARE(Form().CurrentNode, Child(lost, lostName));
    QVERIFY2(Form().ContentTitle->text().contains(lostName), qPrintable(Form().ContentTitle->text()));
    QTest::keyClick(Form().ListDetails, Qt::Key_Backspace);
    QCOMPARE(Form().CurrentNode, lost);
    QCOMPARE(Form().ContentTitle->text(), QStringLiteral("Content of 'Lost'"));

    // Away to UITEST and back: every node expands to its folders again.
    OpenDrive(0);
    struct TCase { const char* node; int children; };
    for (const TCase& c : {TCase{"Root", 3}, TCase{"Deleted", 3}}) {
      TopNode(Form(), c.node)->setExpanded(true);
      QCOMPARE(TopNode(Form(), c.node)->childCount(), c.children);
    }
    OpenDrive(1);
    for (const char* node : {"Root", "Lost"}) {
      TopNode(Form(), node)->setExpanded(true);
      QVERIFY2(TopNode(Form(), node)->childCount() > 0, node);
    }
    QCOMPARE(Form().ContentTitle->text(), QString());
  }

  // The name search over a few thousand files counts every hit; a search
  // ended with "结束" keeps the hits found so far in "Searched".
  void findByNameCountsAndKeepsHitsOnCancel() {
    // A clock that runs on its own, as a real one does while the search works.
    struct TRunningClock : TScriptedHost {
      uint32_t TickCount() override { return Now += 1; }
    } clock;
    uitest::UseEventLoop(clock);
    SetHost(&clock);
    OpenDrive(1);
    ui::TFindDialog& dlg = *Form().FindDialog;
    int cancelAt = -1;
    clock.OnProcessMessages = [&] {
      QCoreApplication::processEvents();
      if (dlg.isVisible() && dlg.ButtonStart->isEnabled()) {
        dlg.EditName->setText("*.DAT");
        QTest::mouseClick(dlg.ButtonStart, Qt::LeftButton);
      } else if (cancelAt >= 0 && dlg.isVisible() && dlg.HitCount() >= cancelAt) {
        QTest::mouseClick(dlg.ButtonCancel, Qt::LeftButton);
      }
    };
    Form().Find();
    QCOMPARE(int(Form().CurrentDrive->SearchedDir->Items->size()), FBulkDat);
    QCOMPARE(dlg.LabelHits->text(), QString::number(FBulkDat));
    QCOMPARE(dlg.ListBoxFound->count(), FBulkDat);
    QCOMPARE(Form().ListModel->rowCount(), FBulkDat);

    cancelAt = 100;
    Form().Find();
    const int kept = int(Form().CurrentDrive->SearchedDir->Items->size());
    QVERIFY2(kept >= 100 && kept < FBulkDat, qPrintable(QString::number(kept)));
    QCOMPARE(dlg.LabelHits->text(), QString::number(kept));
    QCOMPARE(Form().CurrentNode, TopNode(Form(), "Searched"));
    QCOMPARE(Form().ListModel->rowCount(), kept);
    SetHost(&FHost);
  }

  // The entry list shows the engine's texts in every column, the folder and
  // file images in the first column only, and only names can be edited.
  void entryListCellsAndImages() {
    OpenRoot();
    TListModel& model = *Form().ListModel;
    QStringList headers;
    for (int c = 0; c < model.columnCount(); ++c) headers << model.headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{"Name", "Size", "Date modified", "Cluster", "Condition", "Type"}));
    const struct {
      const char* name;
      const char* size;
      bool folder;
    } rows[] = {{"A1", "", true}, {"ONE.TXT", "1000", false}, {"TWO.TXT", "2047", false}};
    qint64 folderImage = 0, fileImage = 0;
    for (const auto& r : rows) {
      const int row = Captions(Form()).indexOf(r.name);
      QVERIFY2(row >= 0, r.name);
      QCOMPARE(model.Text(row, 1), QString::fromLatin1(r.size));
      QCOMPARE(model.Text(row, 3).toUInt() >= 2, true);  // a data cluster
      const QIcon icon = model.index(row, 0).data(Qt::DecorationRole).value<QIcon>();
      QVERIFY2(!icon.isNull(), r.name);
      (r.folder ? folderImage : fileImage) = icon.cacheKey();
      QVERIFY(model.flags(model.index(row, 0)) & Qt::ItemIsEditable);
      for (int c = 1; c < model.columnCount(); ++c) {
        QVERIFY(!model.index(row, c).data(Qt::DecorationRole).isValid());
        QVERIFY(!(model.flags(model.index(row, c)) & Qt::ItemIsEditable));
      }
      QCOMPARE(Form().RowItem(row)->Caption(), std::string(r.name));
    }
    QVERIFY(folderImage != fileImage);
    // The date column as the engine writes it.
    QVERIFY(model.Text(Captions(Form()).indexOf("ONE.TXT"), 2).startsWith(QStringLiteral("31.12.1999")));
  }

  // A thousand hits sort by a column as one permutation of the rows: the
  // chosen entries and the current one stay chosen, whatever rows they move to.
  // "Invert selection" then chooses exactly the others.
  void largeListSortAndInvert() {
    OpenDrive(1);
    FHost.OnProcessMessages = [this] {
      QCoreApplication::processEvents();
      FHost.Advance(10);
      ui::TFindDialog& dlg = *Form().FindDialog;
      if (dlg.isVisible() && dlg.ButtonStart->isEnabled()) {
        dlg.EditName->setText("*.DAT");
        QTest::mouseClick(dlg.ButtonStart, Qt::LeftButton);
      }
    };
    Form().Find();
    uitest::UseEventLoop(FHost);
    TListModel& model = *Form().ListModel;
    QCOMPARE(model.rowCount(), FBulkDat);
    for (int r = 1; r < model.rowCount(); ++r)
      QVERIFY2(QtCompareNames(model.Text(r - 1, 0).toStdString(), model.Text(r, 0).toStdString()) <= 0,
               qPrintable(model.Text(r, 0)));
    const auto objectAt = [this](int row) { return Form().RowItem(row)->Data(); };
    const auto chosen = [&] {
      std::set<TFSObject*> out;
      for (int r : Form().SelectedRows()) out.insert(objectAt(r));
      return out;
    };
    QItemSelectionModel* sel = Form().ListDetails->selectionModel();
    for (int r = 0; r < model.rowCount(); r += 7)
      sel->select(model.index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sel->setCurrentIndex(model.index(100, 0), QItemSelectionModel::NoUpdate);
    const std::set<TFSObject*> before = chosen();
    TFSObject* current = objectAt(100);
    QCOMPARE(int(before.size()), (FBulkDat + 6) / 7);
    for (bool ascending : {true, false}) {
      Form().HeaderClick(3);  // "Cluster": ascending, then descending
      QCOMPARE(Form().SortAscending, ascending);
      for (int r = 1; r < model.rowCount(); ++r) {
        const uint32_t a = model.Text(r - 1, 3).toUInt(), b = model.Text(r, 3).toUInt();
        QVERIFY2(ascending ? a < b : a > b, qPrintable(QStringLiteral("row %1: %2, %3").arg(r).arg(a).arg(b)));
      }
      QVERIFY(chosen() == before);
      QCOMPARE(objectAt(sel->currentIndex().row()), current);
    }
    Form().ActInvert->trigger();
    const std::set<TFSObject*> inverted = chosen();
    QCOMPARE(int(inverted.size()), FBulkDat - int(before.size()));
    for (TFSObject* object : before) QVERIFY(!inverted.count(object));
    QCOMPARE(Form().Panel[0]->text(), QStringLiteral("%1 Object(s) selected").arg(inverted.size()));
    Form().ActInvert->trigger();
    QVERIFY(chosen() == before);
  }

  // The destination dialog after a Cancel: OK is the default again and Enter
  // takes the folder; a typed path and a new folder are taken too.
  void saveDialogDefaultsToOkEveryTime() {
    TDirSelectDialog& dlg = *Form().DirSelectDialog;
    dlg.ComboBoxFAT->clear();
    dlg.ComboBoxFAT->addItems({"no FAT (consecutive)", "FAT 1", "FAT 2"});
    FScript->Then([&](QDialog&) {
      dlg.ButtonCancel->setFocus();
      return int(QDialog::Rejected);
    });
    QVERIFY(!dlg.Execute());
    const QString target = FTemp.filePath("typed/deeper");
    bool okDefault = false, cancelFocused = true;
    FScript->Then([&](QDialog& d) {
      okDefault = dlg.ButtonOK->isDefault();
      cancelFocused = dlg.ButtonCancel->hasFocus();
      dlg.ShellComboBox->setEditText(target);  // typed, not yet existing
      FHost.Answer(TModalResult::Yes);         // make it
      QTest::keyClick(d.focusWidget() ? d.focusWidget() : &d, Qt::Key_Return);
      return d.result();
    });
    QVERIFY(dlg.Execute());
    QVERIFY(okDefault);
    QVERIFY(!cancelFocused);
    QCOMPARE(QString::fromStdString(dlg.FolderPath), target);
    QVERIFY(QFileInfo(target).isDir());
    // The FAT choice shows whole.
    QVERIFY(dlg.ComboBoxFAT->width() >=
            dlg.ComboBoxFAT->fontMetrics().horizontalAdvance("no FAT (consecutive)"));
    // A new folder in the chosen one becomes the choice.
    FScript->Then([&](QDialog&) {
      dlg.NewFolder();
      return int(QDialog::Accepted);
    });
    QVERIFY(dlg.Execute());
    QCOMPARE(QString::fromStdString(dlg.FolderPath), target + "/New folder");
    QVERIFY(QFileInfo(target + "/New folder").isDir());
  }

  // One resize takes the window down to its minimum width; the status panel
  // keeps its proportion without holding the window wide.
  void windowShrinksInOneResize() {
    const int minimum = Form().minimumSizeHint().width();
    QVERIFY2(minimum < 900, qPrintable(QString::number(minimum)));
    Form().resize(1144, 712);
    QCoreApplication::processEvents();
    Form().resize(200, 712);
    QCoreApplication::processEvents();
    QCOMPARE(Form().width(), std::max(minimum, Form().minimumWidth()));
    QCOMPARE(Form().Panel[0]->width(), std::max(0, Form().frameGeometry().width() - 400));
  }

  // Names sort as the locale reads them, folders first; the header shows the
  // sort; a right click on empty space leaves nothing to save or rename.
  void sortingIndicatorAndEmptySpaceMenu() {
    QVERIFY(QtCompareNames("kitten notes.txt", "To the landlord.txt") < 0);
    QVERIFY(QtCompareNames("a2", "B1") < 0);
    OpenRoot();
    QCOMPARE(Form().ListDetails->header()->sortIndicatorSection(), 0);
    Form().HeaderClick(1);
    Form().HeaderClick(1);
    QCOMPARE(Form().ListDetails->header()->sortIndicatorSection(), 1);
    QCOMPARE(Form().ListDetails->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // A sort keeps the selected rows; "Select all" after one chosen row takes all.
    SelectRows({"ONE.TXT", "TWO.TXT"});
    Form().HeaderClick(0);
    QStringList kept;
    for (int r : Form().SelectedRows()) kept << Form().ListModel->Text(r, 0);
    kept.sort();
    QCOMPARE(kept, (QStringList{"ONE.TXT", "TWO.TXT"}));
    SelectRows({"ONE.TXT"});
    Form().SelectAll();
    QCOMPARE(Form().SelectedRows().size(), Form().ListModel->rowCount());
    SelectRows({"ONE.TXT"});
    QVERIFY(Form().CtxSave->isEnabled());
    const QPoint empty(10, Form().ListDetails->viewport()->height() - 5);
    QVERIFY(!Form().ListDetails->indexAt(empty).isValid());
    QTest::mousePress(Form().ListDetails->viewport(), Qt::RightButton, {}, empty);
    QVERIFY(Form().ContextMenu->isVisible());
    for (QAction* a : {Form().CtxSave, Form().CtxProperties, Form().CtxRename}) QVERIFY(!a->isEnabled());
    Form().ContextMenu->hide();
    QTest::mouseRelease(Form().ListDetails->viewport(), Qt::RightButton, {}, empty);
  }

  // The log window shows hex dump rows byte for byte (dots for bytes of 0x80
  // and up) and other lines as UTF-8; its text can be copied and saved.
  void logWindowTextCopyAndSave() {
    const uint8_t row[16] = {0xE9, 'A', 0xFF, 0x80, 'z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    QCOMPARE(TDebugWindow::ShownText(HexDumpLine(0x10, row)),
             QStringLiteral("0010h :  E9 41 FF 80 7A 00 00 00 00 00 00 00 00 00 00 00  :  .A..z..........."));
    QCOMPARE(TDebugWindow::ShownText("drive selected: \xE7\x85\xA7\xE7\x89\x87"), QStringLiteral("drive selected: 照片"));
    QCOMPARE(TDebugWindow::ShownText("bad \xFF byte"), QStringLiteral("bad . byte"));
    TDebugWindow& log = *Form().DebugWindow;
    LogMessage("a line to keep", 1);
    log.ListBox->clearSelection();
    log.ListBox->item(log.ListBox->count() - 1)->setSelected(true);
    log.CopySelection();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a line to keep"));
    const QString file = FTemp.filePath("log.txt");
    QVERIFY(log.SaveToFile(file));
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(saved.readAll()).split('\n');  // one a line, then the end
    QCOMPARE(lines.size(), log.ListBox->count() + 1);
    QCOMPARE(lines[lines.size() - 2], QStringLiteral("a line to keep"));
  }

  void closeLogsAndExitDoesNot() {
    const size_t before = AppDebugBox().Lines().size();
    Form().close();
    QCOMPARE(AppDebugBox().Lines().size(), before + 1);
    QCOMPARE(AppDebugBox().Lines().back(), std::string("application closed"));
  }

  // Adding an image file in the drive dialog appends its device and volumes
  // and keeps the lost volumes found so far. (Last: the image stays added.)
  void addingAnImageKeepsLostVolumes() {
    QVERIFY(ScanDevicesAndDrives(*Form().DeviceList, *Form().DriveList));
    TDriveList& drives = *Form().DriveList;
    const int devices = Form().DeviceList->Count();
    TVolumeBase* first = drives.Items(0);
    QVERIFY(first && first->Device);
    TVolumeBase* lost = drives.AddLostDrive(first->Device, 0);
    QVERIFY(lost);
    const int before = drives.Count();
    QVERIFY(Form().DriveDlg->AddImage(QString::fromStdString(FSecond)));
    QVERIFY(Form().DeviceList->Count() > devices);
    QVERIFY(drives.Count() > before);
    bool lostKept = false, secondListed = false;
    for (int i = 0; i < drives.Count(); ++i) {
      lostKept |= drives.Items(i) == lost;
      secondListed |= drives.Items(i)->Name.rfind("SECOND", 0) == 0;  // labels keep their padding
    }
    QVERIFY(lostKept);
    QVERIFY(secondListed);
    // The same file again is refused with a box naming the cause.
    QVERIFY(!Form().DriveDlg->AddImage(QString::fromStdString(FSecond)));
    QCOMPARE(FHost.Boxes.size(), size_t(1));
    QCOMPARE(FHost.Boxes[0].Kind, TMsgKind::Information);
    QVERIFY2(QString::fromStdString(FHost.Boxes[0].Text).contains("already open"), FHost.Boxes[0].Text.c_str());
    QVERIFY(FHost.Boxes[0].Text.find(FSecond) != std::string::npos);
  }

  // An image is listed by its file name (tooltip: path and size); one without
  // a FAT volume is said to hold none. (After the test above: images stay.)
  void imagesByNameAndWithoutVolume() {
    QVERIFY(ScanDevicesAndDrives(*Form().DeviceList, *Form().DriveList));
    const QString garbage = FTemp.filePath("garbage.img");
    {
      QFile f(garbage);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(QByteArray(64 * 1024, 'x'));
    }
    QVERIFY(Form().DriveDlg->AddImage(garbage));
    QCOMPARE(FHost.Boxes.size(), size_t(1));
    const std::string said = "no FAT volume found in " + garbage.toStdString();
    QCOMPARE(FHost.Boxes[0].Text.substr(0, said.size()), said);
    TDriveDlg& dlg = *Form().DriveDlg;
    dlg.FormActivate();
    QTreeWidgetItem* listed = nullptr;
    for (int i = 0; i < dlg.ListView2->topLevelItemCount(); ++i)
      if (dlg.ListView2->topLevelItem(i)->text(0).startsWith("garbage.img")) listed = dlg.ListView2->topLevelItem(i);
    QVERIFY(listed);
    QVERIFY(listed->toolTip(0).contains(garbage));
    QVERIFY(listed->toolTip(0).contains("65536 bytes"));
    // The volumes name their image, and show FAT type and size beside.
    QStringList third;
    for (int i = 0; i < dlg.ListView1->topLevelItemCount(); ++i) {
      QTreeWidgetItem* v = dlg.ListView1->topLevelItem(i);
      if (!v->text(0).startsWith("THIRD")) continue;
      third << v->text(0);
      QCOMPARE(v->text(1), QStringLiteral("FAT16, 32.00 MB"));
    }
    QVERIFY2(third.contains("THIRD         on third.img"), qPrintable(third.join('|')));
    QCOMPARE(ImagesWithoutVolumes(*Form().DeviceList, *Form().DriveList), QStringList{garbage});
  }
};

QTEST_MAIN(TMainWindowTest)
#include "test_mainwindow.moc"
