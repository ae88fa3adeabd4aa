// ui_shots DEMO.img OUTDIR: opens the demo image in the desktop program on the
// current X display and takes screenshots of the drive dialog, the main window
// with "Deleted" expanded, the save dialog and its summary, and the progress dialog during a lost-data search
// (`import -window root`). Run it under xvfb-run; it is not a test.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QAbstractItemModel>
#include <QTreeView>
#include <QTreeWidget>
#include <cstdio>

#include "foundation/statusmodel.h"
#include "platform/sources.h"
#include "recovery/engine.h"
#include "storage/drivelist.h"
#include "ui/dirseldlg.h"
#include "ui/drvdlg.h"
#include "shotkit.h"
#include "ui/guihost.h"
#include "ui/mainform.h"
#include "ui/modal.h"
#include "ui/rangedlg.h"

using namespace pelmore;

namespace {

using shots::Settle;

void Shot(const QString& name) { shots::ShotScreen(name, 300); }

// Takes one shot of the progress dialog once the search is under way.
class TShotHost final : public THost {
 public:
  explicit TShotHost(ui::TGuiHost& gui) : Gui(gui) {}
  TModalResult MessageBox(TMsgKind, TMsgButtons b, const std::string& t, const std::string&) override {
    std::fprintf(stderr, "box: %s\n", t.c_str());
    return SafeAnswer(b);
  }
  void ProcessMessages() override {
    Gui.ProcessMessages();
    if (WantProgress && StatusDialog().Visible() && StatusDialog().ProgressPosition() >= 20) {
      WantProgress = false;
      Shot(QStringLiteral("progress-dialog"));
    }
  }
  void EnableMainWindow(bool enabled) override { Gui.EnableMainWindow(enabled); }
  // A fast clock: the progress dialog refreshes often enough for a shot in the
  // middle of a short scan.
  uint32_t TickCount() override { return THost::TickCount() * 20u; }
  ui::TGuiHost& Gui;
  bool WantProgress = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ui_shots DEMO.img OUTDIR\n");
    return 64;
  }
  InstallEngine();
  QApplication app(argc, argv);
  shots::SetOutDir(argv[2]);
  ui::TGuiHost gui;
  TShotHost host(gui);
  SetHost(&host);
  if (!shots::AddOnlyImage(argv[1])) return 66;
  ui::TMainForm form({});
  shots::ShowMainForm(form, gui);

  ui::SetModalRunner([&](QDialog& dialog) {
    if (auto* drv = qobject_cast<ui::TDriveDlg*>(&dialog)) {
      // Search the disk for volumes no table lists first, so that the shot
      // shows what the search adds.
      drv->PageControl1->setCurrentIndex(1);
      drv->ListView2->setCurrentItem(drv->ListView2->topLevelItem(0));
      drv->ButtonFindClick();
      drv->ListView1->setCurrentItem(drv->ListView1->topLevelItem(0));
      Shot(QStringLiteral("drive-dialog"));
      return int(QDialog::Accepted);
    }
    if (auto* dest = qobject_cast<ui::TDirSelectDialog*>(&dialog)) {
      const QString folder = QDir(shots::OutDir()).filePath(QStringLiteral("saved"));
      QDir().mkpath(folder);
      dest->SelectFolder(folder);
      Shot(QStringLiteral("save-dialog"));
      return int(QDialog::Accepted);
    }
    if (qobject_cast<QMessageBox*>(&dialog)) {
      Shot(QStringLiteral("save-summary"));
      return int(QDialog::Accepted);
    }
    if (auto* range = qobject_cast<ui::TRangeForm*>(&dialog)) {
      (void)range;
      Settle(200);
      return int(QDialog::Accepted);
    }
    return int(QDialog::Rejected);
  });
  form.SelectDrive();
  Settle(300);

  QTreeWidgetItem* root = form.TreeView1->topLevelItem(0);
  QTreeWidgetItem* deleted = form.TreeView1->topLevelItem(1);
  root->setExpanded(true);
  deleted->setExpanded(true);
  if (QTreeWidgetItem* docs = shots::FindChild(deleted, QStringLiteral("Documents"))) {
    docs->setExpanded(true);
    form.TreeView1->setCurrentItem(docs);
  } else {
    form.TreeView1->setCurrentItem(deleted);
  }
  Settle(400);
  form.ListDetails->setFocus();
  form.ListDetails->selectionModel()->select(form.ListModel->index(0, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
  form.ListClick();
  Shot(QStringLiteral("main-window-deleted"));
  form.SelectAll();
  form.Save();  // the destination dialog and the summary
  Settle(300);

  host.WantProgress = true;
  form.FindLostData();
  Settle(300);
  Shot(QStringLiteral("main-window-lost"));
  ui::SetModalRunner({});
  SetHost(nullptr);
  return 0;
}
