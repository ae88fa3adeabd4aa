#include "ui/dirseldlg.h"

#include <QComboBox>
#include <QDir>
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

#include "ui/modal.h"

namespace pelmore::ui {

TDirSelectDialog::TDirSelectDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("选择目录"));
  FModel = new QFileSystemModel(this);
  FModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  FModel->setRootPath(QDir::rootPath());

  ShellComboBox = new QComboBox;
  ShellTreeView = new QTreeView;
  ShellTreeView->setModel(FModel);
  for (int c = 1; c < FModel->columnCount(); ++c) ShellTreeView->hideColumn(c);
  ShellTreeView->header()->hide();
  ShellTreeView->setRootIsDecorated(true);
  ShellTreeView->setContextMenuPolicy(Qt::PreventContextMenu);

  auto* labelDir = new QLabel(QStringLiteral("目录"));
  LabelPath = new QLabel;
  LabelPath->setWordWrap(true);
  LabelPath->setTextFormat(Qt::PlainText);

  auto* ok = new QPushButton(QStringLiteral("OK"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* labelFat = new QLabel(QStringLiteral("选择fat表"));
  ComboBoxFAT = new QComboBox;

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
  grid->addWidget(ok, 0, 1);
  grid->addWidget(cancel, 1, 1, Qt::AlignTop);
  grid->addWidget(labelFat, 2, 1, Qt::AlignBottom);
  grid->addWidget(ComboBoxFAT, 3, 1, Qt::AlignTop);
  grid->addWidget(separator, 6, 0, 1, 2);
  grid->addWidget(LabelNotice, 7, 0, 1, 2);
  grid->setColumnStretch(0, 1);
  grid->setRowStretch(4, 1);
  resize(414, 314);

  connect(ShellComboBox, &QComboBox::activated, this, &TDirSelectDialog::ComboChanged);
  connect(ShellTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { TreeChanged(); });
  SetNotice(QStringLiteral("www.example.com"), QStringLiteral("10000"));
  SelectFolder(QDir::homePath());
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
  ShellComboBox->setCurrentIndex(ShellComboBox->count() - 1);
  for (const QString& extra : {QDir::homePath(),
                               QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)}) {
    if (!extra.isEmpty() && !chain.contains(extra) && QDir(extra).exists())
      ShellComboBox->addItem(QDir(extra).dirName(), extra);
  }
}

void TDirSelectDialog::ShowPath() {
  QString path = FCurrent.left(255);
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  LabelPath->setText(path);
}

void TDirSelectDialog::SelectFolder(const QString& path) {
  FCurrent = QDir(path).absolutePath();
  const QModelIndex index = FModel->index(FCurrent);
  if (index.isValid()) {
    const QSignalBlocker block(ShellTreeView->selectionModel());
    ShellTreeView->setCurrentIndex(index);
    ShellTreeView->scrollTo(index);
  }
  FillCombo(FCurrent);
  ShowPath();
}

void TDirSelectDialog::ComboChanged(int index) {
  const QString path = ShellComboBox->itemData(index).toString();
  if (!path.isEmpty()) SelectFolder(path);
}

void TDirSelectDialog::TreeChanged() {
  const QString path = FModel->filePath(ShellTreeView->currentIndex());
  if (path.isEmpty()) return;
  FCurrent = path;
  FillCombo(FCurrent);
  ShowPath();
}

bool TDirSelectDialog::Execute() {
  if (RunModal(*this) != QDialog::Accepted) return false;
  FATChoice = ComboBoxFAT->currentIndex() < 0 ? 0 : ComboBoxFAT->currentIndex();
  FolderPath = FCurrent.toStdString();
  return true;
}

}  // namespace pelmore::ui
