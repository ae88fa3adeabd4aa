/*
 * Lets the user pick or make the destination folder for a save, and shows the summary when a save
 * ends. A file-system model limited to folders feeds a tree, and the editable combo box shows the
 * chain from the root to the current folder. The tree, the combo box and the path label all follow
 * FCurrent, which SelectFolder and TreeChanged set. OK first runs ApplyTypedPath, which can create
 * a typed folder after asking, and Execute then copies FCurrent and the FAT choice into public
 * fields. SaveSummaryText and ShowSaveSummary turn a TSaveSummary into the closing message box.
 */
#include "ui/dirseldlg.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QUrl>
#include <QFileInfo>
#include <QLineEdit>
#include <QFileSystemModel>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/host.h"
#include "foundation/owner.h"
#include "ui/modal.h"

namespace pelmore::ui {

namespace {
// Run as root for a user, the program's HOME is root's; the user's is meant.
QString UserHome() {
  // An empty owner home falls back to Qt's home path.
  const std::string home = OwnerHome();
  return home.empty() ? QDir::homePath() : QString::fromStdString(home);
}
}  // namespace

TDirSelectDialog::TDirSelectDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("选择目录"));
  FModel = new QFileSystemModel(this);
  FModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  FModel->setRootPath(QDir::rootPath());
  // Without write access the model refuses mkdir and in-place renames, and NewFolder relies on
  // both.
  FModel->setReadOnly(false);  // a new folder is named in place

  ShellComboBox = new QComboBox;
  // A path can be typed as well as picked; Enter takes it (through OK).
  ShellComboBox->setEditable(true);
  // NoInsert keeps typed paths out of the item list; FillCombo alone builds the items.
  ShellComboBox->setInsertPolicy(QComboBox::NoInsert);
  ShellComboBox->lineEdit()->setClearButtonEnabled(false);
  ShellTreeView = new QTreeView;
  ShellTreeView->setModel(FModel);
  // Only the name column stays; every other column of the model is hidden.
  for (int c = 1; c < FModel->columnCount(); ++c) ShellTreeView->hideColumn(c);
  ShellTreeView->header()->hide();
  ShellTreeView->setRootIsDecorated(true);
  ShellTreeView->setContextMenuPolicy(Qt::PreventContextMenu);

  auto* labelDir = new QLabel(QStringLiteral("目录"));
  LabelPath = new QLabel;
  LabelPath->setWordWrap(true);
  LabelPath->setTextFormat(Qt::PlainText);

  ButtonOK = new QPushButton(QStringLiteral("OK"));
  ButtonCancel = new QPushButton(QStringLiteral("Cancel"));
  ButtonOK->setDefault(true);
  connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  ButtonNewFolder = new QPushButton(QStringLiteral("新建文件夹"));
  ButtonNewFolder->setToolTip(QStringLiteral("Make a new folder in the chosen one"));
  ButtonNewFolder->setAutoDefault(false);
  connect(ButtonNewFolder, &QPushButton::clicked, this, [this] { NewFolder(); });
  auto* labelFat = new QLabel(QStringLiteral("选择fat表"));
  ComboBoxFAT = new QComboBox;
  // Wide enough for "no FAT (consecutive)" whatever the skin's font.
  ComboBoxFAT->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  ComboBoxFAT->setMinimumContentsLength(20);

  auto* separator = new QFrame;
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);
  LabelNotice = new QLabel;
  LabelNotice->setWordWrap(true);
  LabelNotice->setStyleSheet(QStringLiteral("color: #ff0000; font-weight: bold;"));

  auto* grid = new QGridLayout(this);
  grid->addWidget(ShellComboBox, 0, 0);
  grid->addWidget(ShellTreeView, 1, 0, 4, 1);
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(labelDir, 0, Qt::AlignTop);
  pathRow->addWidget(LabelPath, 1);
  grid->addLayout(pathRow, 5, 0);
  grid->addWidget(ButtonOK, 0, 1);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ButtonCancel);
  buttons->addWidget(ButtonNewFolder);
  grid->addLayout(buttons, 1, 1, Qt::AlignTop);
  grid->addWidget(labelFat, 2, 1, Qt::AlignBottom);
  grid->addWidget(ComboBoxFAT, 3, 1, Qt::AlignTop);
  grid->addWidget(separator, 6, 0, 1, 2);
  grid->addWidget(LabelNotice, 7, 0, 1, 2);
  grid->setColumnStretch(0, 1);
  grid->setRowStretch(4, 1);
  // The dialog is at least 414 pixels wide, and wider when the layout needs it.
  resize(std::max(414, sizeHint().width()), 314);

  // activated fires only on the user's choice, not on FillCombo's programmatic changes.
  connect(ShellComboBox, &QComboBox::activated, this, &TDirSelectDialog::ComboChanged);
  // A folder renamed in place (a new one, typically) stays the chosen one.
  connect(FModel, &QFileSystemModel::fileRenamed, this,
          [this](const QString& path, const QString& oldName, const QString& newName) {
            // The model's path is compared with FCurrent, which NewFolder set from the same model
            // through SelectFolder.
            if (QDir(path).filePath(oldName) == FCurrent) SelectFolder(QDir(path).filePath(newName));
          });
  connect(ShellTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { TreeChanged(); });
  SetNotice(QStringLiteral("www.example.com"), QStringLiteral("10000"));
  // The tree starts at the user's home, also when the program runs as root.
  SelectFolder(UserHome());
}

void TDirSelectDialog::SetNotice(const QString& webHost, const QString& qq) {
  LabelNotice->setText(QStringLiteral("如果您恢复出来的文件有损坏，请联系我们，网站：") + webHost +
                       QStringLiteral("，qq:") + qq);
}

void TDirSelectDialog::FillCombo(const QString& path) {
  // Like a shell folder combo box: the chain from the file-system root down to
  // the current folder, then the user's home and desktop.
  const QSignalBlocker block(ShellComboBox);
  ShellComboBox->clear();
  QStringList chain;
  // Walks up from the path to the root. Example: "/data/recovered/out" gives "/", "/data",
  // "/data/recovered" and "/data/recovered/out", shown as "/", "  data", "    recovered" and "
  // out", each carrying its full path as item data.
  for (QDir d(path);; ) {
    chain.prepend(d.absolutePath());
    if (d.isRoot() || !d.cdUp()) break;
  }
  int depth = 0;
  for (const QString& p : chain) {
    const QString name = QDir(p).isRoot() ? p : QDir(p).dirName();
    ShellComboBox->addItem(QString(depth * 2, QLatin1Char(' ')) + name, p);
    ++depth;
  }
  // The current folder, the last item of the chain, becomes the selected item; the extras go after
  // it.
  ShellComboBox->setCurrentIndex(ShellComboBox->count() - 1);
  for (const QString& extra : {UserHome(),
                               QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)}) {
    // Home and desktop are added only when they are known, exist and are not already in the chain.
    if (!extra.isEmpty() && !chain.contains(extra) && QDir(extra).exists())
      ShellComboBox->addItem(QDir(extra).dirName(), extra);
  }
  ShellComboBox->setEditText(path);  // the whole path, to be read or typed over
}

void TDirSelectDialog::ShowPath() {
  // At most 255 characters are shown, always ending in '/'; the root stays "/".
  QString path = FCurrent.left(255);
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  LabelPath->setText(path);
}

void TDirSelectDialog::SelectFolder(const QString& path) {
  // Made absolute so that comparisons with model paths and combo items match.
  FCurrent = QDir(path).absolutePath();
  const QModelIndex index = FModel->index(FCurrent);
  // A path the model cannot index leaves the tree as it was, while the combo box and the label
  // still follow.
  if (index.isValid()) {
    // Blocked so the tree's change of current index does not call TreeChanged back.
    const QSignalBlocker block(ShellTreeView->selectionModel());
    ShellTreeView->setCurrentIndex(index);
    ShellTreeView->scrollTo(index);
  }
  FillCombo(FCurrent);
  ShowPath();
}

void TDirSelectDialog::ComboChanged(int index) {
  const QString path = ShellComboBox->itemData(index).toString();
  // An item without path data is ignored.
  if (!path.isEmpty()) SelectFolder(path);
}

void TDirSelectDialog::TreeChanged() {
  const QString path = FModel->filePath(ShellTreeView->currentIndex());
  // An invalid current index gives an empty path and is ignored.
  if (path.isEmpty()) return;
  FCurrent = path;
  FillCombo(FCurrent);
  ShowPath();
}

QString TDirSelectDialog::NewFolder() {
  const QModelIndex parent = FModel->index(FCurrent);
  if (!parent.isValid()) return {};
  QString name = QStringLiteral("New folder");
  // Example: with "New folder" and "New folder (2)" present, the loop stops at "New folder (3)".
  for (int n = 2; QFileInfo::exists(QDir(FCurrent).filePath(name)); ++n)
    name = QStringLiteral("New folder (%1)").arg(n);
  // Made through the model so that the new row exists at once and can be edited in place.
  const QModelIndex made = FModel->mkdir(parent, name);
  if (!made.isValid()) {
    Host().MessageBox(TMsgKind::Error, TMsgButtons::OK,
                      QStringLiteral("Could not make the folder '%1'").arg(QDir(FCurrent).filePath(name)).toStdString(),
                      "选择目录");
    return {};
  }
  const QString path = FModel->filePath(made);
  HandToOwner(path.toStdString());  // the user's, when run as root for them
  SelectFolder(path);
  ShellTreeView->setFocus();
  // A rename typed here reaches the fileRenamed handler, which keeps the renamed folder chosen.
  ShellTreeView->edit(made);
  return path;
}

bool TDirSelectDialog::ApplyTypedPath() {
  QString typed = ShellComboBox->currentText().trimmed();
  // Empty text cannot be used, and text equal to the current folder needs no action; this test
  // runs before "~" is expanded.
  if (typed.isEmpty() || typed == FCurrent) return !typed.isEmpty();
  if (typed.startsWith(QStringLiteral("~/")) || typed == QStringLiteral("~"))
    typed = UserHome() + typed.mid(1);
  const QFileInfo info(typed);
  if (info.isDir()) {
    SelectFolder(info.absoluteFilePath());
    return true;
  }
  // Something other than a folder at that path is refused, and the dialog stays open.
  if (info.exists()) {
    Host().MessageBox(TMsgKind::Error, TMsgButtons::OK, QStringLiteral("'%1' is a file, not a folder").arg(typed).toStdString(),
                      "选择目录");
    return false;
  }
  if (Host().MessageBox(TMsgKind::Confirmation, TMsgButtons::YesNo,
                        QStringLiteral("The folder '%1' does not exist.\r\nMake it?").arg(typed).toStdString(),
                        "选择目录") != TModalResult::Yes)
    return false;
  // The folders made here are the user's when the program runs as root for them.
  QString firstMade = QFileInfo(typed).absoluteFilePath();
  while (!QFileInfo::exists(QFileInfo(firstMade).path())) firstMade = QFileInfo(firstMade).path();
  if (!QDir().mkpath(typed)) {
    Host().MessageBox(TMsgKind::Error, TMsgButtons::OK, QStringLiteral("Could not make the folder '%1'").arg(typed).toStdString(),
                      "选择目录");
    return false;
  }
  // Each created folder is handed to the owner, from the deepest up to firstMade; the second test
  // stops at the root, where path() returns the path itself.
  for (QString made = QFileInfo(typed).absoluteFilePath();; made = QFileInfo(made).path()) {
    HandToOwner(made.toStdString());
    if (made == firstMade || made == QFileInfo(made).path()) break;
  }
  SelectFolder(QFileInfo(typed).absoluteFilePath());
  return true;
}

void TDirSelectDialog::accept() {
  // This also runs for Enter in the combo box, since OK is the default button.
  if (!ApplyTypedPath()) return;  // the dialog stays open for another choice
  QDialog::accept();
}

bool TDirSelectDialog::Execute() {
  // Each time as on the first: OK is the default button and the focus is in
  // the tree, also after the last use ended with the focus on Cancel.
  ButtonOK->setDefault(true);
  ShellTreeView->setFocus();
  if (RunModal(*this) != QDialog::Accepted) return false;
  // No FAT selection counts as choice 0.
  FATChoice = ComboBoxFAT->currentIndex() < 0 ? 0 : ComboBoxFAT->currentIndex();
  FolderPath = FCurrent.toStdString();
  return true;
}

}  // namespace pelmore::ui

namespace pelmore::ui {

QString SaveSummaryText(const TSaveSummary& s) {
  // Example: 12 files saved into "/out" with 1 failure give "12 file(s) saved to /out;\n1 could
  // not be saved."
  QString text = QStringLiteral("%1 file(s) saved to %2").arg(s.Saved).arg(QString::fromStdString(s.Folder));
  QStringList more;
  if (s.Overwritten > 0)
    more << QStringLiteral("%1 of them \"overwritten\" (their first cluster belongs to another file now; "
                           "check their content)").arg(s.Overwritten);
  if (s.Failed > 0) more << QStringLiteral("%1 could not be saved").arg(s.Failed);
  if (s.Damaged > 0)
    more << QStringLiteral("%1 unreadable or damaged place(s) met: the files are saved with what could be read, "
                           "see the details").arg(s.Damaged);
  if (s.Skipped > 0) more << QStringLiteral("%1 skipped (not replaced)").arg(s.Skipped);
  if (s.Cancelled) more << QStringLiteral("the save was cancelled before the end");
  // Only nonzero counts are listed, in the fixed order overwritten, failed, damaged, skipped, then
  // cancelled, each on its own line.
  if (!more.isEmpty()) text += QStringLiteral(";\n") + more.join(QStringLiteral(";\n"));
  return text + QLatin1Char('.');
}

bool ShowSaveSummary(const TSaveSummary& summary, QWidget* parent) {
  QMessageBox box(parent);
  box.setWindowTitle(QStringLiteral("恢复数据"));
  // Overwritten and skipped files alone keep the information icon.
  box.setIcon(summary.Failed > 0 || summary.Damaged > 0 || summary.Cancelled ? QMessageBox::Warning
                                                                             : QMessageBox::Information);
  box.setText(SaveSummaryText(summary));
  if (!summary.Details.isEmpty()) box.setDetailedText(summary.Details);
  QPushButton* open = box.addButton(QStringLiteral("Open folder"), QMessageBox::ActionRole);
  QPushButton* ok = box.addButton(QMessageBox::Ok);
  box.setDefaultButton(ok);
  // Escape and the close button act as OK and so lead to a false result.
  box.setEscapeButton(ok);
  RunModal(box);
  // Only the Open folder button leads to the file manager call and a true result.
  if (box.clickedButton() != open) return false;
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(summary.Folder)));
  return true;
}

}  // namespace pelmore::ui
