// The main window's file viewer and picture preview.
#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>

#include "fatfs/diskfs.h"
#include "foundation/options.h"
#include "recovery/save.h"
#include "ui/mainform.h"
#include "ui/preview.h"
#include "ui/viewerdlg.h"

namespace pelmore::ui {

// Sets up the viewer callback, the picture preview pane and its menu action, then restores the
// saved preview state. Splitter, MenuView, ContextMenu and ListDetails must exist before this
// runs.
void TMainForm::CreateViewers() {
  ViewerDialog = new TViewerDialog(this);
  ShowViewer = [this](TCustomDrive& drive, const std::string& name, uint8_t fatChoice, uint32_t size,
                      uint32_t firstCluster, bool hex) {
    auto* fat = dynamic_cast<TFATdrive*>(&drive);
    // The viewer works only on FAT drives; for any other drive the request is ignored.
    if (!fat) return;
    // The viewer is opened on the selected row: a deleted or lost file's
    // content never comes from clusters that live files own now.
    auto* file = dynamic_cast<TCustomFile*>(SelectedObject());
    // The deleted flag comes from the selected row, not from the callback's arguments. A selection
    // that is not a TCustomFile counts as live.
    const bool deleted = file && file->Deleted != 0;
    if (hex)
      ViewerDialog->ShowHex(*fat, name, fatChoice, size, firstCluster, deleted);
    else
      ViewerDialog->ShowText(*fat, name, fatChoice, size, firstCluster, deleted);
  };

  PicturePreview = new TPicturePreview;
  PicturePreview->setMinimumWidth(160);
  Splitter->addWidget(PicturePreview);
  // The third pane gets no share of extra width when the window grows. The three numbers are the
  // starting pane widths.
  Splitter->setStretchFactor(2, 0);
  Splitter->setSizes({180, 720, 240});

  ActPicturePreview = new QAction(QStringLiteral("&Picture preview"), this);
  ActPicturePreview->setStatusTip(QStringLiteral("Show a preview of the selected picture beside the list"));
  ActPicturePreview->setCheckable(true);
  MenuView->addSeparator();
  MenuView->addAction(ActPicturePreview);
  ContextMenu->addSeparator();
  ContextMenu->addAction(ActPicturePreview);
  // A user toggle shows or hides the pane and saves the choice at once.
  connect(ActPicturePreview, &QAction::toggled, this, [this](bool on) {
    SetPreviewShown(on);
    AppOptions().PicturePreview = on;
    AppOptions().SaveToRegistry();
  });

  // Decoding reads the disk: wait until the selection rests.
  PreviewTimer = new QTimer(this);
  PreviewTimer->setSingleShot(true);
  // Each selection change restarts the single-shot timer, so moving through rows faster than every
  // 150 ms decodes only the row where the selection stops.
  PreviewTimer->setInterval(150);
  connect(PreviewTimer, &QTimer::timeout, this, [this] { Guard([this] { UpdatePreview(); }); });
  connect(ListDetails->selectionModel(), &QItemSelectionModel::selectionChanged, PreviewTimer,
          qOverload<>(&QTimer::start));
  // A replaced model, such as another folder's list, refreshes the preview in the same way.
  connect(ListDetails->selectionModel(), &QItemSelectionModel::modelChanged, PreviewTimer,
          qOverload<>(&QTimer::start));

  // Blocking the action's signals keeps the restored state from being written back to the
  // registry; SetPreviewShown is then called directly.
  const QSignalBlocker block(ActPicturePreview);
  ActPicturePreview->setChecked(AppOptions().PicturePreview);
  SetPreviewShown(AppOptions().PicturePreview);
}

void TMainForm::SetPreviewShown(bool shown) {
  PicturePreview->setVisible(shown);
  if (shown)
    UpdatePreview();
  else
    PicturePreview->Clear();
}

void TMainForm::UpdatePreview() {
  // Nothing is read while the pane is hidden; SetPreviewShown calls this again when the pane is
  // shown.
  if (PicturePreview->isHidden()) return;
  auto* drive = dynamic_cast<TFATdrive*>(CurrentDrive);
  // Only a single selected FAT file is previewed; several rows or another kind of entry clear the
  // pane.
  auto* file = SelectedRows().size() == 1 ? dynamic_cast<TFATFile*>(SelectedObject()) : nullptr;
  if (!drive || !file) {
    PicturePreview->Clear();
    return;
  }
  // The FAT copy is chosen for the drive, depending on whether the current tree node is a deleted
  // view.
  const auto choice = static_cast<uint8_t>(PreselectedFATChoice(*drive, IsDeletedView(CurrentNode)));
  PicturePreview->ShowFile(*drive, *file, choice);
}

}  // namespace pelmore::ui
