// The welcome dialog's three paths over a small image, the about box, the
// system information pages, and the main window's help and feedback commands.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "fixtures/fatimg.h"
#include "foundation/helpers.h"
#include "foundation/helpfile.h"
#include "foundation/options.h"
#include "platform/sources.h"
#include "recovery/engine.h"
#include "ui/aboutdlg.h"
#include "ui/contact.h"
#include "ui/drvdlg.h"
#include "ui/mainform.h"
#include "ui/qtviews.h"
#include "ui/sysinfo.h"
#include "ui/welcodlg.h"
#include "uitest.h"

using namespace pelmore;
using namespace pelmore::ui;

namespace {

// Returns null when the node is not a tree widget item.
QTreeWidgetItem* Item(TTreeNode* node) { return dynamic_cast<QTreeWidgetItem*>(node); }

QStringList Captions(const QTreeWidget* list, int column = 0) {
  QStringList out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(column);
  return out;
}

// The drive dialog's answer: the first volume of the logical page.
int ChooseFirstVolume(QDialog& d) {
  auto& dlg = dynamic_cast<TDriveDlg&>(d);
  // Page 0 is set explicitly, since the lost-partitions path opens the dialog on page 1.
  dlg.PageControl1->setCurrentIndex(0);
  dlg.ListView1->setCurrentItem(dlg.ListView1->topLevelItem(0));
  return int(QDialog::Accepted);
}

}  // namespace

class TWelcomeTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir FTemp;
  TScriptedHost FHost;
  // Every URL the program asks to open, collected here in place of a browser.
  QList<QUrl> FOpened;

  std::unique_ptr<TMainForm> NewForm() {
    auto form = std::make_unique<TMainForm>(QStringList{});
    // Marked as activated so the welcome dialog does not open by itself.
    form->Activated = true;
    return form;
  }

 private slots:
  void initTestCase() {
    QVERIFY(FTemp.isValid());
    qputenv("XDG_CONFIG_HOME", FTemp.filePath("config").toUtf8());
    // The value holds '=' characters, so the environment page must split each entry at its first
    // '=' only.
    qputenv("PELMORE_WELCOME_TEST", "a=b=c");
    InstallEngine();
    platform::SetImagesOnly(true);
    fatimg::VolumeParams params;
    params.totalSectors = 4096;
    params.label = "WELCOME";
    fatimg::Volume vol(params);
    vol.AddFile("/KEEP.TXT", std::string("kept"));
    vol.AddFile("/GONE.TXT", std::string(3000, 'g'));
    vol.Delete("/GONE.TXT");
    const std::string image = FTemp.filePath("welcome.img").toStdString();
    vol.WriteTo(image);
    std::string error;
    QVERIFY2(platform::AddImageFile(image, &error), error.c_str());
    uitest::UseEventLoop(FHost);
    SetHost(&FHost);
    SetLinkOpener([this](const QUrl& url) { FOpened << url; });
  }
  void cleanupTestCase() {
    SetLinkOpener({});
    SetHost(nullptr);
  }
  // Boxes and opened links are per test; leftovers would break the counts.
  void init() {
    FHost.Boxes.clear();
    FOpened.clear();
  }

  void welcomeShownOnceAtFirstActivation() {
    uitest::TDialogScript script;
    TMainForm form({});
    QVERIFY(!form.Activated);
    script.Then([](QDialog& d) {
      auto& w = dynamic_cast<TWelcomeDialog&>(d);
      w.ButtonClose->click();
      return w.result();
    });
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The welcome dialog opens from the event loop after activation, so the count is awaited.
    QTRY_COMPARE(script.Shown, 1);
    QVERIFY(form.Activated);
    // Later activations show nothing.
    form.hide();
    form.show();
    QApplication::setActiveWindow(&form);
    QTest::qWait(50);
    QCOMPARE(script.Shown, 1);
    QCOMPARE(script.Unexpected, 0);
  }

  // Each path queues its later dialog steps inside the welcome step, before clicking. The click
  // opens the next dialog while this step is still running. Lost data shows three dialogs:
  // welcome, drive and cluster range. The other paths show two.
  void welcomePaths() {
    enum Path { Undelete, UndeleteCancelled, Partitions, LostData };
    for (Path path : {Undelete, UndeleteCancelled, Partitions, LostData}) {
      auto form = NewForm();
      form->show();
      uitest::TDialogScript script;
      int result = -1;
      int physicalPageShown = -1;
      script.Then([&](QDialog& d) {
        auto& w = dynamic_cast<TWelcomeDialog&>(d);
        if (path == LostData) {
          script.Then(ChooseFirstVolume);
          script.Then([](QDialog&) { return int(QDialog::Accepted); });  // the whole cluster range
          w.ButtonFindLostData->click();
        } else if (path == Partitions) {
          script.Then([&](QDialog& drive) {
            physicalPageShown = dynamic_cast<TDriveDlg&>(drive).PageControl1->currentIndex();
            return ChooseFirstVolume(drive);
          });
          w.ButtonFindLostPartitions->click();
        } else {
          if (path == Undelete)
            script.Then(ChooseFirstVolume);
          else
            script.Then([](QDialog&) { return int(QDialog::Rejected); });
          w.ButtonUndelete->click();
        }
        result = w.result();
        return result;
      });
      // The welcome dialog itself is accepted on every path, including the one whose drive choice
      // is cancelled.
      QVERIFY(form->WelcomeDialog->Execute());
      QCOMPARE(result, int(QDialog::Accepted));
      QCOMPARE(script.Unexpected, 0);
      QCOMPARE(script.Shown, path == LostData ? 3 : 2);
      switch (path) {
        case LostData:
          QCOMPARE(form->Mode, 2);
          QCOMPARE(form->TreeView1->currentItem(), Item(form->LostNode));
          break;  // the third dialog shown was the search's cluster range
        case Undelete:
          QCOMPARE(form->Mode, 2);
          QCOMPARE(form->TreeView1->currentItem(), Item(form->DeletedNode));
          QVERIFY(Item(form->DeletedNode)->isExpanded());
          QCOMPARE(form->TreeView1->currentItem()->text(0), QStringLiteral("Deleted"));
          break;
        case UndeleteCancelled:
          // A cancelled drive choice leaves mode 1 and no drive.
          QCOMPARE(form->Mode, 1);
          QVERIFY(!form->CurrentDrive);
          break;
        case Partitions:
          QCOMPARE(physicalPageShown, 1);
          QCOMPARE(form->Mode, 2);
          QCOMPARE(form->TreeView1->currentItem(), Item(form->RootNode));
          QVERIFY(Item(form->RootNode)->isExpanded());
          break;
      }
    }
  }

  void welcomeNoticeAndQQOpenTheChat() {
    auto form = NewForm();
    AppOptions().Vendor.QQNumber = "4242";
    TWelcomeDialog w(*form);
    QVERIFY(w.LabelNotice->text().contains(QString::fromStdString(AppOptions().Vendor.WebHost)));
    // The notice ends with a full-width comma and the QQ number taken from the options.
    QVERIFY(w.LabelNotice->text().endsWith(QStringLiteral("，qq:4242")));
    w.show();
    QTest::mouseClick(w.LabelNotice, Qt::LeftButton);
    w.ButtonQQ->click();
    // The label click and the QQ button each open the same chat address, checked by path and
    // query.
    QCOMPARE(FOpened.size(), 2);
    for (const QUrl& u : FOpened) {
      QCOMPARE(u.path(), QStringLiteral("/msgrd"));
      QCOMPARE(u.query(), QStringLiteral("v=3&uin=4242&site=qq&menu=yes"));
    }
    QCOMPARE(w.size(), QSize(1129, 402));
  }

  // PopupOn picks the widget the context menu belongs to. Copy takes a link label's text; on the
  // panel it leaves the clipboard as it was, which is reset to "before" for each case.
  void aboutLinksAndCopyLink() {
    TAboutDialog about;
    about.show();
    QCOMPARE(about.LabelLink2->text(), QString::fromStdString(AppOptions().Vendor.ProductPage2));
    QApplication::clipboard()->setText(QStringLiteral("before"));
    struct Case {
      QWidget* on;
      QString copied;
    } cases[] = {{about.LabelLink2, about.LabelLink2->text()},
                 {about.Panel1, QStringLiteral("before")},
                 {about.LabelLink1, about.LabelLink1->text()}};
    for (const Case& c : cases) {
      QApplication::clipboard()->setText(QStringLiteral("before"));
      about.PopupOn(c.on);
      about.CopyLink->trigger();
      QCOMPARE(QApplication::clipboard()->text(), c.copied);
    }
    QTest::mouseClick(about.LabelLink1, Qt::LeftButton);
    QCOMPARE(FOpened, QList<QUrl>{QUrl(about.LabelLink1->text())});
    QVERIFY(about.isVisible());  // a click on a link or the panel keeps it open
    // A synthetic move with no buttons: hovering a link turns it blue, and the other link and a
    // move onto the panel leave links navy.
    auto move = [](QWidget* w) {
      QMouseEvent e(QEvent::MouseMove, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::NoButton, Qt::NoButton,
                    Qt::NoModifier);
      QApplication::sendEvent(w, &e);
    };
    move(about.LabelLink2);
    QCOMPARE(about.LabelLink2->property("linkColor").toString(), QStringLiteral("blue"));
    QCOMPARE(about.LabelLink1->property("linkColor").toString(), QStringLiteral("navy"));
    move(about.Panel1);
    QCOMPARE(about.LabelLink2->property("linkColor").toString(), QStringLiteral("navy"));
    // A click on the dialog background closes it as Accepted.
    QTest::mouseClick(&about, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(about.result(), int(QDialog::Accepted));
  }

  void systemInfoFormats() {
    // The colour count is 2 to the bit depth: 16 bits give 65536 and 32 bits give 4294967296.
    QCOMPARE(DisplayResolutionText(1024, 768, 16), QStringLiteral("1024x768, 16-bits(65536 colors)"));
    QCOMPARE(DisplayResolutionText(1920, 1080, 32), QStringLiteral("1920x1080, 32-bits(4294967296 colors)"));
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    struct Case {
      uint64_t blockSize, blocks;
      QLocale locale;
      QString text;
    } cases[] = {{4096, 256000, en, QStringLiteral("1,000.00 MB")},   // 1000 MB
                 {4096, 524288, en, QStringLiteral("2.00 GB")},       // 2048 MB
                 {1024, 1048000, en, QStringLiteral("1,023.44 MB")},  // just below 1024 MB
                 {1024, 1048576, en, QStringLiteral("1.00 GB")},
                 {512, 0, en, QStringLiteral("0.00 MB")},
                 {4096, 256000, de, QStringLiteral("1.000,00 MB")},
                 {4096, uint64_t{1} << 32, en, QStringLiteral("16,384.00 GB")}};
    for (const Case& c : cases) QCOMPARE(DriveSizeText(c.blockSize, c.blocks, c.locale), c.text);

    QTemporaryDir dir;
    const QString cpu = dir.filePath("cpuinfo");
    QFile f(cpu);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("processor\t: 0\nmodel name\t: Test CPU\ncpu MHz\t\t: 2400.499\n\nprocessor\t: 1\ncpu MHz\t\t: 800.0\n");
    f.close();
    // Only the first cpu MHz line counts: 2400.499 MHz is 2,400,499,000 Hz. A missing file gives
    // 0.
    QCOMPARE(ReadCpuFrequency(cpu), uint64_t{2400499000});
    QCOMPARE(ReadCpuFrequency(dir.filePath("missing")), uint64_t{0});

    const QString mounts = dir.filePath("mounts");
    QFile m(mounts);
    QVERIFY(m.open(QIODevice::WriteOnly));
    m.write(("proc /proc proc rw 0 0\n"
             "/dev/fake1 " + dir.path().toLocal8Bit() + " ext4 rw 0 0\n"
             "server:/share /mnt/net nfs4 rw 0 0\n"
             "/dev/sr0 /media/cd iso9660 ro 0 0\n"));
    m.close();
    // The caption is the mount point, a space, then the volume name, which is the device here. The
    // icon index differs by kind: 1 for the ext4 disk, 3 for the nfs4 share and 2 for iso9660. The
    // share and the disc show no sizes.
    const QList<TMountRow> rows = ReadMounts(mounts, en);
    QCOMPARE(rows.size(), 3);  // proc has no blocks: not a drive
    QCOMPARE(rows[0].Caption, dir.path() + QStringLiteral(" /dev/fake1"));
    QCOMPARE(rows[0].FileSystem, QStringLiteral("ext4"));
    QCOMPARE(rows[0].Image, 1);
    QVERIFY(rows[0].Total.endsWith(QStringLiteral(" MB")) || rows[0].Total.endsWith(QStringLiteral(" GB")));
    QVERIFY(!rows[0].Free.isEmpty());
    QCOMPARE(rows[1].Caption, QStringLiteral("/mnt/net "));  // no volume name
    QCOMPARE(rows[1].Image, 3);
    QVERIFY(rows[1].Total.isEmpty() && rows[1].Free.isEmpty());
    QCOMPARE(rows[2].Image, 2);
    QVERIFY(rows[2].Total.isEmpty());
  }

  void systemInfoRowsInOrder() {
    for (bool win9x : {false, true}) {
      // The mode only matters while the dialog builds its rows, and it is reset at once so later
      // code sees the normal mode.
      SetWin9xMode(win9x);
      TDialogSystemInfo info;
      SetWin9xMode(false);
      QCOMPARE(info.PageControl1->count(), 4);
      QCOMPARE(info.PageControl1->tabText(0), QStringLiteral("Hardware"));
      QCOMPARE(info.PageControl1->tabText(3), QStringLiteral("Environment"));
      QStringList hw = Captions(info.ListView1);
      const QStringList expected = {QStringLiteral("Number of processors:"), QStringLiteral("CPU type:"),
                                    QStringLiteral("Display resolution:"), QStringLiteral("Installed RAM:")};
      QCOMPARE(hw.mid(0, 4), expected);
      // The frequency row belongs to the NT family only.
      if (win9x) QCOMPARE(hw.size(), 4);
      // The frequency row is checked only when this machine reports a frequency.
      if (!win9x && ReadCpuFrequency() != 0) QCOMPARE(hw.value(4), QStringLiteral("Frequency:"));
      QVERIFY(info.ListView1->topLevelItem(3)->text(1).endsWith(QStringLiteral(" KB")));
      QCOMPARE(Captions(info.ListView2),
               QStringList({QStringLiteral("Kernel version:"), QStringLiteral("Distribution:"),
                            QStringLiteral("Swap file size:"), QStringLiteral("Home directory:"),
                            QStringLiteral("System directory:")}));
      QVERIFY(info.ListView2->topLevelItem(0)->text(1).contains(QStringLiteral(" (Build ")));
      QVERIFY(info.ListView3->topLevelItemCount() > 0);
      const int env = Captions(info.ListView4).indexOf(QStringLiteral("PELMORE_WELCOME_TEST"));
      QVERIFY(env >= 0);
      QCOMPARE(info.ListView4->topLevelItem(env)->text(1), QStringLiteral("a=b=c"));
    }
  }

  void helpAndFeedbackCommands() {
    auto form = NewForm();
    form->show();
    uitest::TDialogScript script;
    // F1 opens the pages found beside the program, whatever the current folder holds.
    QTemporaryDir cwd;
    // A decoy help index in a temporary current folder. The opened page must be the one found from
    // the executable's folder, never this one.
    QDir().mkpath(cwd.filePath("docs/help"));
    QFile decoy(cwd.filePath("docs/help/index.html"));
    QVERIFY(decoy.open(QIODevice::WriteOnly));
    decoy.close();
    const QString old = QDir::currentPath();
    QDir::setCurrent(cwd.path());
    form->ActHelpTopics->trigger();
    QDir::setCurrent(old);
    QCOMPARE(FOpened.size(), 1);
    QVERIFY(FOpened[0].isLocalFile());
    QCOMPARE(FOpened[0].toLocalFile(), QString::fromStdString(FindHelpIndex(ExecutableDir())));
    QVERIFY(!FOpened[0].toLocalFile().startsWith(cwd.path()));
    QVERIFY(QFile::exists(FOpened[0].toLocalFile()));

    // The feedback button works in mode 1: a plain message, then the contact form.
    QVERIFY(form->ButtonFeedback->isEnabled());
    QString message;
    QMessageBox::Icon icon = QMessageBox::Warning;
    bool contactShown = false;
    script.Then([&](QDialog& d) {
      auto& box = dynamic_cast<QMessageBox&>(d);
      message = box.text();
      icon = box.icon();
      return int(QMessageBox::Ok);
    });
    script.Then([&](QDialog& d) {
      contactShown = dynamic_cast<TForm3*>(&d) != nullptr;
      return int(QDialog::Rejected);
    });
    form->ButtonFeedback->click();
    QCOMPARE(message, QStringLiteral("即将为您接通人工服务，请如实填写资料，工程师将主动与您联系。"));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QVERIFY(contactShown);
    QCOMPARE(script.Unexpected, 0);
  }
};

QTEST_MAIN(TWelcomeTest)
#include "test_welcodlg.moc"
