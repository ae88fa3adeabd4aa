// ui_viewer_shots DEMO.img OUTDIR: screenshots of the picture preview beside the
// entry list, and of the viewer's hex and text pages on deleted files of the
// demo image (`import -window root`). Run it under xvfb-run; it is not a test.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QAbstractItemModel>
#include <QTreeView>
#include <QTreeWidget>
#include <cstdio>

#include "shotkit.h"
#include "platform/sources.h"
#include "recovery/engine.h"
#include "ui/drvdlg.h"
#include "ui/guihost.h"
#include "ui/mainform.h"
#include "ui/modal.h"
#include "ui/viewerdlg.h"

using namespace pelmore;

namespace {

using shots::Settle;

// ShotScreen waits 400 ms for repaints, then grabs the whole screen, so the viewer dialog and the
// main window appear together.
void Shot(const QString& name) { shots::ShotScreen(name, 400); }


// Does nothing for a null node, so a chain of FindChild calls that misses a folder simply skips
// it; FindChild also returns null for a null parent.
void Open(ui::TMainForm& form, QTreeWidgetItem* node) {
  if (!node) return;
  node->setExpanded(true);
  form.TreeView1->setCurrentItem(node);
  Settle(300);
}

// Selects the first row whose first column ends with the given text (for example "harbour.jpg"),
// runs ListClick as a user's click would, and waits for the preview; otherwise prints the miss and
// returns false.
bool SelectRow(ui::TMainForm& form, const QString& ending) {
  auto* sel = form.ListDetails->selectionModel();
  sel->clearSelection();
  for (int r = 0; r < form.ListModel->rowCount(); ++r) {
    if (!form.ListModel->Text(r, 0).endsWith(ending)) continue;
    sel->select(form.ListModel->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate moves the current index to the row without touching the selection just made.
    sel->setCurrentIndex(form.ListModel->index(r, 0), QItemSelectionModel::NoUpdate);
    form.ListDetails->setFocus();
    form.ListClick();
    Settle(400);
    return true;
  }
  std::fprintf(stderr, "no row ending in %s\n", qPrintable(ending));
  return false;
}

// Answers boxes with their safest button (and prints them): no box waits for a user.
class TShotHost final : public THost {
 public:
  explicit TShotHost(ui::TGuiHost& gui) : Gui(gui) {}
  TModalResult MessageBox(TMsgKind, TMsgButtons b, const std::string& t, const std::string&) override {
    std::fprintf(stderr, "box: %s\n", t.c_str());
    return SafeAnswer(b);
  }
  void ProcessMessages() override { Gui.ProcessMessages(); }
  void EnableMainWindow(bool enabled) override { Gui.EnableMainWindow(enabled); }
  ui::TGuiHost& Gui;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ui_viewer_shots DEMO.img OUTDIR\n");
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

  QString viewerShot;
  // The runner stands in for every modal dialog: the drive dialog takes the first volume, the
  // viewer is shot under the name in viewerShot and then closed as rejected, and any other dialog
  // is accepted.
  ui::SetModalRunner([&](QDialog& dialog) {
    std::fprintf(stderr, "dialog %s\n", dialog.metaObject()->className());
    if (auto* drv = qobject_cast<ui::TDriveDlg*>(&dialog)) {
      drv->ListView1->setCurrentItem(drv->ListView1->topLevelItem(0));
      return int(QDialog::Accepted);
    }
    if (auto* viewer = qobject_cast<ui::TViewerDialog*>(&dialog)) {
      viewer->show();
      // viewerShot is read here, so it must be set before each ViewAs call opens the viewer.
      Shot(viewerShot);
      viewer->hide();
      return int(QDialog::Rejected);
    }
    return int(QDialog::Accepted);  // the FAT choice as preselected
  });
  std::fprintf(stderr, "choosing the drive\n");
  form.SelectDrive();
  Settle(300);
  std::fprintf(stderr, "drive chosen\n");

  QTreeWidgetItem* root = form.TreeView1->topLevelItem(0);
  QTreeWidgetItem* deleted = form.TreeView1->topLevelItem(1);
  root->setExpanded(true);
  Open(form, deleted);
  QTreeWidgetItem* photos = shots::FindChild(deleted, QStringLiteral("Photos"));
  Open(form, photos);
  Open(form, shots::FindChild(photos, QStringLiteral("Holiday 2023")));
  // The preview is shot only when the picture's row was found and clicked.
  if (SelectRow(form, QStringLiteral("harbour.jpg"))) Shot(QStringLiteral("picture-preview"));

  Open(form, shots::FindChild(deleted, QStringLiteral("Documents")));
  if (SelectRow(form, QStringLiteral("contract.pdf"))) {
    viewerShot = QStringLiteral("viewer-hex");
    // ViewAs(true) opens the viewer on its hex page, ViewAs(false) below on its text page,
    // matching the two shot names.
    form.ViewAs(true);
  }
  if (SelectRow(form, QStringLiteral("笔记.txt"))) {
    viewerShot = QStringLiteral("viewer-text");
    form.ViewAs(false);
  }
  // The runner captures main's locals by reference, so it is cleared before they go out of scope
  // and before the host is removed.
  ui::SetModalRunner({});
  SetHost(nullptr);
  return 0;
}
