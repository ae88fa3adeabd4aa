// Shows the geometry of the device of the open volume.
#pragma once

#include <QDialog>

class QLineEdit;

namespace pelmore {
class TDevice;
}

namespace pelmore::ui {

class TDriveInfoDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TDriveInfoDialog(QWidget* parent = nullptr);
  bool Execute(const TDevice& device);

  QLineEdit* EditName;
  QLineEdit* EditCyl;
  QLineEdit* EditHeads;
  QLineEdit* EditSecPerTrk;
  QLineEdit* EditSectors;
  QLineEdit* EditBytesPerSec;

 protected:
  // OK is the default and the cancel button: Escape closes with OK too.
  void reject() override { accept(); }
};

}  // namespace pelmore::ui
