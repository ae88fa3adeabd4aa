// Drive selection dialog: the volumes of the drive list and the physical
// devices, the FAT copy to follow, bad-sector skipping, rescan, the lost-drive
// search, and adding a disk image file.
#pragma once

#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace pelmore {
class TDeviceList;
class TDriveList;
class TDevice;
}  // namespace pelmore

namespace pelmore::ui {

// The device scan of the drive command and the rescan: disks this user may
// not read are reported once, with their paths and the fix, instead of one
// read-error question per disk; the scan goes on with what can be read.
// False when the scan was cancelled.
bool ScanMachine(TDeviceList& devices, TDriveList& drives);

// A device's name for the lists: an image's file name, else the name that the
// device list gives it; and its path and size for a tooltip.
QString DeviceDisplayName(const TDeviceList& devices, int index, bool withSize);
QString DeviceToolTip(const TDevice* device);
// The image files of the device list that hold no volume of the drive list.
QStringList ImagesWithoutVolumes(const TDeviceList& devices, const TDriveList& drives);

class TDriveDlg : public QDialog {
  Q_OBJECT
 public:
  TDriveDlg(TDeviceList& devices, TDriveList& drives, QWidget* parent = nullptr);
  bool Execute();

  uint8_t SelectedDrive = 0;
  int SelectedIndex = -1;  // the full position, for drive lists past 255 volumes
  uint8_t FATChoice = 0;
  bool SkipBadChoice = true;

  void FormActivate();
  void UpdateControls();
  void FillFATList();
  void ComboBoxFATChange(int index);
  void ListView1DblClick();
  void ButtonFindClick();
  // Puts the sfdisk script of the selected device's volumes on the clipboard.
  void ButtonCopyTableClick();
  void Button3Click();
  void ButtonAddImageClick();
  void Label1Click();
  // Adds a disk image file as a new device with its volumes; false (and a box)
  // when it cannot be added.
  bool AddImage(const QString& path);

  // Runs before a rescan frees every volume, so that whoever shows one lets go.
  std::function<void()> BeforeRescan;
  // Opens a file chooser for ButtonAddImageClick; tests replace it.
  std::function<QString(QWidget*)> ChooseImageFile;
  // Vendor texts of the contact label.
  void SetContact(const QString& webHost, const QString& qq, const QString& phone, const QString& chatUrl);

  QTabWidget* PageControl1;
  QTreeWidget* ListView1;
  QTreeWidget* ListView2;
  QPushButton* ButtonOK;
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* ButtonFind;
  QPushButton* ButtonCopyTable;
  QPushButton* ButtonAddImage;
  QLabel* LabelFAT;
  QComboBox* ComboBoxFAT;
  QCheckBox* CheckBoxSkipBadClus;
  QLabel* Label1;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TDevice* SelectedDevice() const;
  TDeviceList& FDevices;
  TDriveList& FDrives;
  QString FChatUrl;
};

}  // namespace pelmore::ui
