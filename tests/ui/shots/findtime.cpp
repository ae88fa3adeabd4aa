// ui_findtime IMAGE PATTERN [VOLUME [sort]]: opens a volume of the image in the desktop
// program (any display; offscreen works), runs "搜索数据" with the pattern as a
// user would (typed, Start) and prints the hits, the time from Start to the end
// of the walks (search_ms) and to the end of the listing of "Searched" (ms). For comparing with
// `pelmore-cli --image IMAGE find VOL PATTERN`; it is not a test. With a fourth
// argument "sort" it then sorts the hits by each column in turn, as a click on
// the column's header does, and prints the time of each (sort_ms COLUMN).
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QAbstractItemModel>
#include <QTreeWidget>
#include <cstdio>
#include <string>

#include "platform/sources.h"
#include "recovery/engine.h"
#include "ui/drvdlg.h"
#include "ui/finddlg.h"
#include "ui/guihost.h"
#include "ui/mainform.h"
#include "ui/modal.h"

using namespace pelmore;

namespace {

// Presses Start in the find dialog once it is shown.
class TFindHost final : public THost {
 public:
  explicit TFindHost(ui::TGuiHost& gui) : Gui(gui) {}
  TModalResult MessageBox(TMsgKind, TMsgButtons, const std::string& t, const std::string&) override {
    std::fprintf(stderr, "box: %s\n", t.c_str());
    return TModalResult::OK;
  }
  void ProcessMessages() override {
    Gui.ProcessMessages();
    if (Dialog && Dialog->isVisible() && Dialog->ButtonStart->isEnabled()) {
      Dialog->EditName->setText(Pattern);
      Timer.start();
      Started = true;
      Dialog->ButtonStart->click();
    }
  }
  void EnableMainWindow(bool enabled) override { Gui.EnableMainWindow(enabled); }
  ui::TGuiHost& Gui;
  ui::TFindDialog* Dialog = nullptr;
  QString Pattern;
  QElapsedTimer Timer;
  bool Started = false;
  qint64 SearchMs = -1;  // Start to the end of the walks (the dialog hides)
};

// Notes the time the find dialog hides after Start: the walks are over.
class THideWatch final : public QObject {
 public:
  explicit THideWatch(TFindHost& host) : Host(host) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide && Host.Started && Host.SearchMs < 0) Host.SearchMs = Host.Timer.elapsed();
    return QObject::eventFilter(watched, event);
  }
  TFindHost& Host;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ui_findtime IMAGE PATTERN [VOLUME [sort]]\n");
    return 64;
  }
  InstallEngine();
  QApplication app(argc, argv);
  ui::TGuiHost gui;
  TFindHost host(gui);
  SetHost(&host);
  platform::SetImagesOnly(true);
  std::string error;
  if (!platform::AddImageFile(argv[1], &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 66;
  }
  const int volume = argc > 3 ? std::atoi(argv[3]) : 0;
  ui::TMainForm form({});
  gui.SetMainWindow(&form);
  form.show();
  ui::SetModalRunner([&](QDialog& dialog) {
    if (auto* drv = qobject_cast<ui::TDriveDlg*>(&dialog)) {
      drv->ListView1->setCurrentItem(drv->ListView1->topLevelItem(volume));
      return int(QDialog::Accepted);
    }
    return int(QDialog::Rejected);
  });
  form.SelectDrive();
  if (form.Mode != 2) return 66;
  host.Dialog = form.FindDialog;
  THideWatch watch(host);
  form.FindDialog->installEventFilter(&watch);
  host.Pattern = QString::fromLocal8Bit(argv[2]);
  form.Find();
  const qint64 ms = host.Timer.elapsed();
  std::printf("hits\t%d\nrows\t%d\nsearch_ms\t%lld\nms\t%lld\n", form.FindDialog->HitCount(),
              form.ListModel->rowCount(), static_cast<long long>(host.SearchMs), static_cast<long long>(ms));
  if (argc > 4 && std::string(argv[4]) == "sort") {
    for (int c = 0; c < form.ListModel->columnCount(); ++c) {
      QElapsedTimer sort;
      sort.start();
      form.HeaderClick(c);
      std::printf("sort_ms %d\t%lld\n", c, static_cast<long long>(sort.elapsed()));
    }
  }
  ui::SetModalRunner({});
  SetHost(nullptr);
  return 0;
}
