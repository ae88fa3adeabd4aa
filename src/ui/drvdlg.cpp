/*
 * Chooses the volume or disk that a recovery works on, and scans the machine for them. ScanMachine
 * refreshes the sources, lists the disks this user may not open, and runs the device and drive
 * scan with its message boxes gathered, then reports all of it in one warning. TDriveDlg shows the
 * volumes of FDrives on its first tab and the physical devices of FDevices on the second.
 * UpdateControls enables buttons by tab and selection, and FormActivate rebuilds both lists after
 * each change, such as a lost-volume search, a rescan or an added image file. Execute returns the
 * chosen volume's index, FAT copy and bad-sector choice.
 */
#include "ui/drvdlg.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "fatfs/diskfs.h"
#include "foundation/host.h"
#include "foundation/secdlg.h"
#include "foundation/statusmodel.h"
#include "platform/rawfile.h"
#include "platform/sources.h"
#include "recovery/analyser_table.h"
#include "storage/devicelist.h"
#include "storage/drivelist.h"
#include "storage/lostdrives.h"
#include "ui/glyphs.h"
#include "ui/guihost.h"
#include "ui/modal.h"

namespace pelmore::ui {

namespace {

QTreeWidget* MakeList(int columns = 1) {
  auto* list = new QTreeWidget;
  list->setColumnCount(columns);
  list->setHeaderHidden(true);
  list->setRootIsDecorated(false);
  // The first column is 250 pixels wide; with two columns the second takes the rest.
  list->setColumnWidth(0, 250);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return list;
}

int Selected(const QTreeWidget* list) {
  const auto items = list->selectedItems();
  // The top-level row of the first selected item, or -1 when nothing is selected.
  return items.isEmpty() ? -1 : list->indexOfTopLevelItem(items.front());
}

QString SizeText(uint64_t bytes) {
  // Example: 512,000,000 bytes is 488.28 MB; from 1000 MB on the unit switches to GB, so 2000 MB
  // shows as "1.95 GB".
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  if (mb < 1000.0) return QString::number(mb, 'f', 2) + QStringLiteral(" MB");
  return QString::number(mb / 1024.0, 'f', 2) + QStringLiteral(" GB");
}

// The image file behind a device, or none for the machine's own disks.
const platform::TSource* ImageSource(const TDevice* d) {
  if (!d) return nullptr;
  const platform::TSource* s = d->Kind == kDeviceKindPhysical ? platform::PhysicalSource(d->DriveNumber)
                                                              : platform::LogicalSource(d->DriveNumber);
  // A source of any other kind counts as one of the machine's own disks and gives null.
  return s && s->Kind == platform::TSourceKind::Image ? s : nullptr;
}

// Disks (and partitions) of the machine that this user may not open. Listing
// them needs no rights; reading them does.
QStringList UnreadableDisks() {
  QStringList paths;
  auto test = [&paths](const platform::TSource* s) {
    // Images are files and are not tested; each device path is tested only once, even when several
    // sources share it.
    if (!s || s->Kind == platform::TSourceKind::Image) return;
    const QString path = QString::fromStdString(s->Path);
    if (paths.contains(path)) return;
    // Opened read-only and closed at once; only the result of the open matters.
    const int fd = ::open(s->Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      ::close(fd);
    } else if (errno == EACCES || errno == EPERM) {
      paths << path;
    }
  };
  // Every physical drive number from 0 to 255 and every drive letter number from 1 to 26 is
  // probed; numbers without a source give null and are skipped.
  for (int n = 0; n <= 255; ++n) test(platform::PhysicalSource(static_cast<uint8_t>(n)));
  for (int letter = 1; letter <= 26; ++letter) test(platform::LogicalSource(static_cast<uint8_t>(letter)));
  return paths;
}

}  // namespace

QString DeviceDisplayName(const TDeviceList& devices, int index, bool withSize) {
  const TDevice* d = devices.Items(index);
  if (const platform::TSource* image = ImageSource(d)) {
    // The same image as a drive letter keeps the letter, so that both entries
    // of one image can be told apart.
    QString name = d->Kind == kDeviceKindPhysical
                       ? QString::fromStdString(image->Name)
                       : QString::fromStdString(devices.GetDeviceName(index, false)) +
                             QStringLiteral(" (%1)").arg(QString::fromStdString(image->Name));
    if (withSize) name += QString::fromStdString(FormatDeviceSize(d->TotalSectors));
    return name;
  }
  // Devices that are not images use the device list's own name.
  return QString::fromStdString(devices.GetDeviceName(index, withSize));
}

QString DeviceToolTip(const TDevice* d) {
  if (!d) return {};
  // A device that reports 0 bytes per sector is counted at 512. Example: 1,000,000 sectors of 512
  // bytes give "488.28 MB (512000000 bytes)".
  const uint64_t bytes = static_cast<uint64_t>(d->TotalSectors) * (d->BytesPerSector ? d->BytesPerSector : 512);
  QString tip;
  // The tooltip starts with the image file or the device path, and with nothing when neither is
  // known.
  if (const platform::TSource* image = ImageSource(d))
    tip = QStringLiteral("Image file %1\n").arg(QString::fromStdString(image->Path));
  else if (const platform::TSource* s = d->Kind == kDeviceKindPhysical ? platform::PhysicalSource(d->DriveNumber)
                                                                       : platform::LogicalSource(d->DriveNumber))
    tip = QString::fromStdString(s->Path) + QLatin1Char('\n');
  return tip + QStringLiteral("%1 (%2 bytes)").arg(SizeText(bytes)).arg(bytes);
}

QStringList ImagesWithoutVolumes(const TDeviceList& devices, const TDriveList& drives) {
  QStringList out;
  for (int i = 0; i < devices.Count(); ++i) {
    const platform::TSource* image = ImageSource(devices.Items(i));
    if (!image || devices.Items(i)->Kind != kDeviceKindPhysical) continue;
    bool any = false;
    // A volume belongs to an image when its Device pointer is that image's device.
    for (int k = 0; k < drives.Count() && !any; ++k) any = drives.Items(k) && drives.Items(k)->Device == devices.Items(i);
    if (!any) out << QString::fromStdString(image->Path);
  }
  return out;
}

bool ScanMachine(TDeviceList& devices, TDriveList& drives) {
  // Sources are refreshed first, so the permission probe and the scan see the same disks.
  platform::RefreshSources();
  const QStringList unreadable = UnreadableDisks();
  // The read errors of the disks that cannot be opened are reported once
  // below, not one question per sector; the other volume messages of the scan
  // are gathered into the same report.
  QStringList messages;
  bool result = false;
  {
    TBoxFilter filter([&](TMsgKind, TMsgButtons buttons, const std::string& text, const std::string& caption,
                          TModalResult& answer) {
      // Each abort/retry/ignore question is answered Abort without any box being shown.
      if (buttons == TMsgButtons::AbortRetryIgnore) {
        answer = TModalResult::Abort;
        return true;
      }
      // Questions with other buttons are not taken and reach the user as usual.
      if (buttons != TMsgButtons::OK) return false;
      QString line = QString::fromStdString(caption + ": " + text);
      // CR LF pairs and lone CRs become spaces, and simplified() folds runs of white space, so
      // each message fits on one line of the report.
      line.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\r'), QLatin1Char(' '));
      messages << line.simplified();
      answer = TModalResult::OK;
      return true;
    });
    // The filter object is destroyed at the end of this block, before the report box below is
    // shown.
    result = ScanDevicesAndDrives(devices, drives);
  }
  // Image files in which the scan found no volume are reported as well.
  for (const QString& image : ImagesWithoutVolumes(devices, drives))
    messages << QStringLiteral("no FAT volume found in %1").arg(image);
  // With nothing to report no box appears; either way the scan's result is returned.
  if (unreadable.isEmpty() && messages.isEmpty()) return result;
  std::string text;
  if (!unreadable.isEmpty()) {
    text = "These disks cannot be read by this user and are left out:\r\n";
    for (const QString& p : unreadable) text += "    " + p.toStdString() + "\r\n";
    text += "\r\nTo read them, run pelmore with administrator rights: start it from its menu entry or with "
            "\"pelmore-pkexec\", which ask for the administrator's password. Disk image files and the disks "
            "that can be read are listed as usual.";
  }
  if (!messages.isEmpty()) {
    if (!text.empty()) text += "\r\n\r\n";
    text += "Messages while reading the disks:";
    for (const QString& m : messages) text += "\r\n    " + m.toStdString();
  }
  // One warning lists the unreadable disks first, then the gathered messages, separated by a blank
  // line.
  Host().MessageBox(TMsgKind::Warning, TMsgButtons::OK, text, "Reading the disks");
  return result;
}

TDriveDlg::TDriveDlg(TDeviceList& devices, TDriveList& drives, QWidget* parent)
    : QDialog(parent), FDevices(devices), FDrives(drives) {
  setWindowTitle(QStringLiteral("选择磁盘"));
  PageControl1 = new QTabWidget;
  // ListView1 rows match FDrives indexes one to one, and Selected(ListView1) is used as a drive
  // index throughout.
  ListView1 = MakeList(2);  // the caption, then the FAT type and size
  ListView2 = MakeList();
  PageControl1->addTab(ListView1, QStringLiteral("逻辑磁盘"));
  auto* physical = new QWidget;
  auto* physLayout = new QVBoxLayout(physical);
  physLayout->setContentsMargins(0, 0, 0, 0);
  physLayout->addWidget(ListView2);
  ButtonAddImage = new QPushButton(QStringLiteral("添加镜像文件..."));
  ButtonAddImage->setToolTip(QStringLiteral("Add a disk image file"));
  auto* addRow = new QHBoxLayout;
  addRow->addStretch(1);
  addRow->addWidget(ButtonAddImage);
  physLayout->addLayout(addRow);
  PageControl1->addTab(physical, QStringLiteral("物理磁盘"));

  ButtonOK = new QPushButton(QStringLiteral("确定"));
  ButtonOK->setDefault(true);
  // OK and Find start disabled; UpdateControls enables them once a row is selected.
  ButtonOK->setEnabled(false);
  Button2 = new QPushButton(QStringLiteral("取消"));
  Button3 = new QPushButton(QStringLiteral("刷新列表"));
  ButtonFind = new QPushButton(ToolIcon(TToolGlyph::Find, 16), QStringLiteral("搜索逻辑分区"));
  ButtonFind->setEnabled(false);
  ButtonCopyTable = new QPushButton(QStringLiteral("copy to clipboard"));
  ButtonCopyTable->setToolTip(
      QStringLiteral("The partition table the volumes of this device imply, as an sfdisk script"));
  ButtonCopyTable->setEnabled(false);
  LabelFAT = new QLabel(QStringLiteral("使用FAT:"));
  ComboBoxFAT = new QComboBox;
  ComboBoxFAT->setMinimumWidth(70);
  CheckBoxSkipBadClus = new QCheckBox(QStringLiteral("跳过坏扇区"));
  CheckBoxSkipBadClus->setLayoutDirection(Qt::RightToLeft);  // text left of the box
  CheckBoxSkipBadClus->setChecked(true);

  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setLineWidth(2);
  Label1 = new QLabel;
  Label1->setWordWrap(true);
  Label1->setCursor(Qt::PointingHandCursor);
  Label1->setStyleSheet(QStringLiteral("color: #008000; font-weight: bold;"));

  auto* right = new QVBoxLayout;
  right->addWidget(ButtonOK);
  right->addWidget(Button2);
  right->addSpacing(12);
  right->addWidget(Button3);
  right->addWidget(ButtonFind);
  right->addWidget(ButtonCopyTable);
  right->addSpacing(12);
  auto* fatRow = new QHBoxLayout;
  fatRow->addWidget(LabelFAT);
  fatRow->addWidget(ComboBoxFAT, 1);
  right->addLayout(fatRow);
  right->addWidget(CheckBoxSkipBadClus);
  right->addStretch(1);

  auto* grid = new QGridLayout(this);
  grid->addWidget(PageControl1, 0, 0);
  grid->addLayout(right, 0, 1);
  grid->addWidget(line, 1, 0, 1, 2);
  grid->addWidget(Label1, 2, 0, 1, 2);
  grid->setColumnStretch(0, 1);
  setFixedSize(560, 400);

  connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(ButtonFind, &QPushButton::clicked, this, [this] { ButtonFindClick(); });
  connect(ButtonCopyTable, &QPushButton::clicked, this, [this] { ButtonCopyTableClick(); });
  connect(ButtonAddImage, &QPushButton::clicked, this, [this] { ButtonAddImageClick(); });
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { UpdateControls(); });
  connect(ListView1, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateControls(); });
  connect(ListView2, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateControls(); });
  connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { ListView1DblClick(); });
  // activated fires only on the user's choice, so FillFATList's programmatic changes do not write
  // back to the drive.
  connect(ComboBoxFAT, &QComboBox::activated, this, [this](int i) { ComboBoxFATChange(i); });
  connect(Label1, &QLabel::linkActivated, this, [this] { Label1Click(); });

  // A replaceable member; an unset or cancelled chooser gives an empty path, which
  // ButtonAddImageClick ignores.
  ChooseImageFile = [](QWidget* owner) {
    return QFileDialog::getOpenFileName(owner, QStringLiteral("Add a disk image file"), QString(),
                                        QStringLiteral("Disk images (*.img *.ima *.dd *.raw *.bin *.iso);;All files (*)"));
  };
  SetContact(QStringLiteral("www.example.com"), QStringLiteral("10000"), QStringLiteral("000-00000000"),
             QStringLiteral("http://chat.example.com/msgrd?v=3&uin=10000&site=qq&menu=yes"));
}

void TDriveDlg::SetContact(const QString& webHost, const QString& qq, const QString& phone,
                           const QString& chatUrl) {
  FChatUrl = chatUrl;
  // The label is rich text with a link, so the values are HTML-escaped; the link target itself is
  // not used, because Label1Click opens FChatUrl.
  Label1->setText(QStringLiteral("<a href=\"chat\" style=\"color:#008000; text-decoration:none\">"
                                 "如果无法识别您的分区，请联系我们：网站 %1，QQ %2，电话 %3</a>")
                      .arg(webHost.toHtmlEscaped(), qq.toHtmlEscaped(), phone.toHtmlEscaped()));
}

void TDriveDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Both lists are rebuilt each time the dialog is shown, so changes made since its last use
  // appear.
  FormActivate();
}

void TDriveDlg::FormActivate() {
  ButtonOK->setEnabled(false);
  ButtonFind->setEnabled(false);
  {
    // Signals are blocked so no UpdateControls runs on half-built lists; it runs once at the end.
    const QSignalBlocker b1(ListView1), b2(ListView2);
    ListView1->clear();
    ListView2->clear();
    for (int i = 0; i < FDevices.Count(); ++i) {
      const TDevice* d = FDevices.Items(i);
      // Only physical devices are listed here, so a row's position differs from the device's index
      // in FDevices; that index is kept in UserRole for SelectedDevice.
      if (!d || d->Kind != kDeviceKindPhysical) continue;
      auto* item = new QTreeWidgetItem(ListView2, {DeviceDisplayName(FDevices, i, true)});
      item->setIcon(0, DriveIcon(d->MediaType == 1 || d->MediaType == 2 ? 0 : 1));
      item->setToolTip(0, DeviceToolTip(d));
      item->setData(0, Qt::UserRole, i);
    }
    for (int i = 0; i < FDrives.Count(); ++i) {
      const TVolumeBase* v = FDrives.Items(i);
      const TDevice* d = v ? v->Device : nullptr;
      // Every drive gets a row, a null one included, so rows stay aligned with FDrives; without a
      // device the icon is 1.
      int image = 1;
      if (d) {
        // The icon follows the media type; types 1 and 2 share icon 0, as on the physical list.
        switch (d->MediaType) {
          case 1: case 2: image = 0; break;
          case 4: image = 3; break;
          case 5: image = 2; break;
          default: image = 1; break;
        }
      }
      QString caption = QString::fromStdString(v && !v->Name.empty() ? v->Name : "NONAME");
      caption += QStringLiteral("   on ");
      // A device that is not found in FDevices leaves the caption ending in "on ".
      const int devIndex = d ? FDevices.IndexOf(d) : -1;
      if (devIndex >= 0) caption += DeviceDisplayName(FDevices, devIndex, false);
      // What tells two volumes of the same label apart: type, size and place.
      QString kind = v ? QString::fromStdString(v->FileSystemName()) : QString();
      if (kind.isEmpty()) kind = QStringLiteral("no FAT");
      const uint32_t sectorBytes = d && d->BytesPerSector ? d->BytesPerSector : 512;
      // The size comes from VolumeSectors; a FAT drive with none falls back to its TotalSectors,
      // and anything else shows 0 bytes.
      uint64_t bytes = v ? static_cast<uint64_t>(v->VolumeSectors) * sectorBytes : 0;
      if (const auto* fat = dynamic_cast<const TFATdrive*>(v); fat && bytes == 0)
        bytes = static_cast<uint64_t>(fat->TotalSectors) * sectorBytes;
      const QString facts = kind + QStringLiteral(", ") + SizeText(bytes);
      auto* item = new QTreeWidgetItem(ListView1, {caption, facts});
      item->setIcon(0, DriveIcon(image));
      QString tip = caption + QLatin1Char('\n') + facts +
                    QStringLiteral(", from sector %1").arg(v ? static_cast<uint32_t>(v->VolumeStart) : 0u);
      if (v && (v->Flags & kVolumeLost)) tip += QStringLiteral("\nnot in the partition table (found by the search)");
      if (v && (v->Flags & kVolumeWithoutBoot)) tip += QStringLiteral("\nrebuilt without its boot sector");
      if (d) tip += QLatin1Char('\n') + DeviceToolTip(d);
      item->setToolTip(0, tip);
      item->setToolTip(1, tip);
    }
  }
  UpdateControls();
}

void TDriveDlg::UpdateControls() {
  const bool logical = PageControl1->currentIndex() == 0;
  // Copy to clipboard depends only on whether the current tab has a selected volume or device.
  ButtonCopyTable->setEnabled(SelectedDevice() != nullptr);
  if (logical && Selected(ListView1) >= 0) {
    LabelFAT->setEnabled(true);
    ComboBoxFAT->setEnabled(true);
    CheckBoxSkipBadClus->setEnabled(true);
    ButtonFind->setEnabled(true);
    ButtonOK->setEnabled(true);
    // With a volume chosen on the logical tab everything is enabled, and the FAT list is refilled
    // for that volume.
    FillFATList();
    return;
  }
  LabelFAT->setEnabled(false);
  ComboBoxFAT->clear();
  ComboBoxFAT->setEnabled(false);
  CheckBoxSkipBadClus->setEnabled(false);
  // On the physical tab with a device selected, only Find is enabled and OK keeps its previous
  // state; Execute returns false when no volume row is selected.
  if (logical) {
    ButtonFind->setEnabled(false);
    ButtonOK->setEnabled(false);
  } else if (Selected(ListView2) >= 0) {
    ButtonFind->setEnabled(true);
  } else {
    ButtonFind->setEnabled(false);
    ButtonOK->setEnabled(false);
  }
}

void TDriveDlg::FillFATList() {
  const QSignalBlocker block(ComboBoxFAT);
  ComboBoxFAT->clear();
  const int index = Selected(ListView1);
  // Only FAT drives have a FAT choice; other volumes leave the combo box empty and disabled.
  auto* fat = index >= 0 ? dynamic_cast<TFATdrive*>(FDrives.Items(index)) : nullptr;
  if (!fat) {
    ComboBoxFAT->setEnabled(false);
    return;
  }
  ComboBoxFAT->addItem(QStringLiteral("no"));
  // Byte 16 of a FAT boot sector holds the number of FAT copies.
  const int fats = fat->BootRecord[16];
  for (int k = 1; k <= fats; ++k) ComboBoxFAT->addItem(QString::number(k));
  // Item 0 is "no" and item k is copy k, so FATCopy is used directly as an index. Example: two
  // FATs give "no", "1" and "2"; FATCopy 2 selects "2", while FATCopy 3 is out of range and leaves
  // nothing selected.
  ComboBoxFAT->setCurrentIndex(fat->FATCopy < ComboBoxFAT->count() ? fat->FATCopy : -1);
  ComboBoxFAT->setEnabled(true);
}

void TDriveDlg::ComboBoxFATChange(int index) {
  const int sel = Selected(ListView1);
  if (sel < 0 || index < 0) return;
  if (auto* fat = dynamic_cast<TFATdrive*>(FDrives.Items(sel)))
    fat->FATCopy = static_cast<uint8_t>(index);  // takes effect before, and without, OK
}

void TDriveDlg::ListView1DblClick() {
  UpdateControls();
  // A double click on a volume row accepts at once; otherwise it only refreshes the controls.
  if (Selected(ListView1) >= 0) accept();
}

TDevice* TDriveDlg::SelectedDevice() const {
  if (PageControl1->currentIndex() == 0) {
    const int sel = Selected(ListView1);
    const TVolumeBase* v = sel >= 0 ? FDrives.Items(sel) : nullptr;
    return v ? v->Device : nullptr;
  }
  const auto items = ListView2->selectedItems();
  // The row's UserRole holds the device's index in FDevices.
  return items.isEmpty() ? nullptr : FDevices.Items(items.front()->data(0, Qt::UserRole).toInt());
}

void TDriveDlg::ButtonFindClick() {
  TDevice* device = SelectedDevice();
  if (!device) return;
  TSectorDialog& range = SectorDialog();
  range.SectorCount = device->TotalSectors;
  range.StartSector = 0;
  // The search range is preset from sector 0 to the default end for the device's size, and the
  // user can change it.
  range.EndSector = DefaultLostDriveRange(device->TotalSectors).End;
  range.SectorBytes = device->BytesPerSector;
  if (!range.Execute()) return;
  // Lost volumes that are found are added to FDrives; the logical tab is then shown and both lists
  // rebuilt so they appear.
  device->FindLostDrives(range.StartSector, range.EndSector, FDrives);
  PageControl1->setCurrentIndex(0);
  FormActivate();
}

void TDriveDlg::ButtonCopyTableClick() {
  TDevice* device = SelectedDevice();
  if (!device) return;
  const std::string script = PartitionTableScript(*device, FDrives);
  // An empty script means the device has no FAT volume to describe.
  if (script.empty()) {
    Host().MessageBox(TMsgKind::Information, TMsgButtons::OK,
                      "No FAT volume on " + device->Name + " to write a partition table for.",
                      "copy to clipboard");
    return;
  }
  QGuiApplication::clipboard()->setText(QString::fromStdString(script));
}

void TDriveDlg::Button3Click() {
  const TModalResult answer = Host().MessageBox(
      TMsgKind::Information, TMsgButtons::YesNo,
      "This will  also clear all 'lost drives' that have been found from the list!\r\n"
      "Are you sure to proceed? ",
      "Rescan for drives");
  if (answer != TModalResult::Yes) return;
  // The hook runs after the user has confirmed and before the lists are rescanned.
  if (BeforeRescan) BeforeRescan();
  // The scan's result is not used; the lists are rebuilt from whatever the scan left.
  ScanMachine(FDevices, FDrives);
  FormActivate();
}

void TDriveDlg::ButtonAddImageClick() {
  // No chooser gives an empty path, the same as a cancelled one.
  const QString path = ChooseImageFile ? ChooseImageFile(this) : QString();
  if (path.isEmpty()) return;
  if (AddImage(path)) {
    PageControl1->setCurrentIndex(0);
    FormActivate();
  }
}

bool TDriveDlg::AddImage(const QString& path) {
  std::string error;
  if (!platform::AddImageFile(path.toStdString(), &error)) {
    // An image that is already open is reported as information rather than as an error.
    if (platform::LastError() == EEXIST) {
      Host().MessageBox(TMsgKind::Information, TMsgButtons::OK,
                        QStringLiteral("'%1' is already open: its volumes are in the list.").arg(path).toStdString(),
                        "Add a disk image file");
      return false;
    }
    Host().MessageBox(TMsgKind::Error, TMsgButtons::OK, error, "Add a disk image file");
    return false;
  }
  // Probe the machine again into a scratch list and take over only the devices
  // that are new, so that lost volumes found so far stay in the drive list.
  TDeviceList scratch;
  TStatusDialog& status = StatusDialog();
  status.Setup("Detecting devices...", "", "", "", "", false, false);
  status.Show();
  // The status dialog stays visible while Detect runs.
  scratch.Detect(&status);
  status.Hide();
  bool added = false;
  for (int i = 0; i < scratch.Count(); ++i) {
    const TDevice* fresh = scratch.Items(i);
    bool known = false;
    for (int j = 0; j < FDevices.Count() && !known; ++j) {
      const TDevice* d = FDevices.Items(j);
      // Devices count as the same when kind and drive number match; only unmatched devices are
      // taken.
      known = d->Kind == fresh->Kind && d->DriveNumber == fresh->DriveNumber;
    }
    if (known) continue;
    // The fresh device is copied field by field into a new object that FDevices takes over; the
    // scratch list is destroyed when this function returns.
    auto copy = std::make_unique<TDevice>();
    copy->Name = fresh->Name;
    copy->Kind = fresh->Kind;
    copy->MediaType = fresh->MediaType;
    copy->MediaFlags = fresh->MediaFlags;
    copy->TotalSectors = fresh->TotalSectors;
    copy->BytesPerSector = fresh->BytesPerSector;
    copy->PartitionFlags = fresh->PartitionFlags;
    copy->DriveNumber = fresh->DriveNumber;
    copy->ReadAhead = fresh->ReadAhead;
    TDevice* device = FDevices.Add(std::move(copy));
    const int before = FDrives.Count();
    FDrives.AddDeviceDrives(device);
    added = true;
    // A new image device that yielded no drive stays in the physical list, and the user is told it
    // can be searched there.
    if (FDrives.Count() == before && ImageSource(device))
      Host().MessageBox(TMsgKind::Warning, TMsgButtons::OK,
                        "no FAT volume found in " + path.toStdString() +
                            "\r\nIt stays in the list of disks (物理磁盘), where 搜索逻辑分区 can look for lost "
                            "volumes in it.",
                        "Add a disk image file");
  }
  // Nothing new means the image's devices were already listed.
  if (!added)
    Host().MessageBox(TMsgKind::Information, TMsgButtons::OK,
                      QStringLiteral("'%1' is already open: its volumes are in the list.").arg(path).toStdString(),
                      "Add a disk image file");
  return added;
}

void TDriveDlg::Label1Click() { QDesktopServices::openUrl(QUrl(FChatUrl)); }

bool TDriveDlg::Execute() {
  if (RunModal(*this) != QDialog::Accepted) return false;
  const int sel = Selected(ListView1);
  if (sel < 0) return false;  // OK kept enabled on the physical page, but no volume chosen
  SelectedIndex = sel;
  // SelectedIndex and SelectedDrive both take the row index, which is also the FDrives index.
  SelectedDrive = static_cast<uint8_t>(sel);
  // No FAT selection counts as 0, the "no" entry.
  FATChoice = static_cast<uint8_t>(ComboBoxFAT->currentIndex() < 0 ? 0 : ComboBoxFAT->currentIndex());
  SkipBadChoice = CheckBoxSkipBadClus->isChecked();
  return true;
}

}  // namespace pelmore::ui
