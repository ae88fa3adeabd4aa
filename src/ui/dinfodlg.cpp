/*
 * Shows a device's name and disk geometry in read-only fields. Execute queries logical or physical
 * geometry according to the device's kind, fills the six fields and runs the dialog modally.
 */
#include "ui/dinfodlg.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "storage/device.h"
#include "storage/ldiskio.h"
#include "storage/pdiskio.h"
#include "ui/modal.h"

namespace pelmore::ui {

TDriveInfoDialog::TDriveInfoDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Drive Info"));
  auto* bevel = new QFrame;
  bevel->setFrameShape(QFrame::StyledPanel);
  bevel->setFrameShadow(QFrame::Sunken);
  auto* form = new QFormLayout(bevel);
  // Fields and labels pair up by index, so both arrays must keep the same order and the loop count
  // of six.
  QLineEdit** edits[] = {&EditName, &EditCyl, &EditHeads, &EditSecPerTrk, &EditSectors, &EditBytesPerSec};
  const char* labels[] = {"Drive:", "Physical cylinders:", "Physical heads:",
                          "Physical sectors per track:", "Physical sectors:", "Bytes in a sector:"};
  for (int i = 0; i < 6; ++i) {
    *edits[i] = new QLineEdit;
    (*edits[i])->setReadOnly(true);
    form->addRow(QString::fromLatin1(labels[i]), *edits[i]);
  }
  auto* ok = new QPushButton(QStringLiteral("OK"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(bevel);
  layout->addLayout(row);
  // Only the width is fixed; the height follows the form.
  setFixedWidth(380);
}

bool TDriveInfoDialog::Execute(const TDevice& device) {
  EditName->setText(QString::fromStdString(device.Name));
  TDiskGeometry g{};
  // The result is not tested: a failed query shows zeros.
  if (device.Kind != kDeviceKindPhysical)
    (void)GetLogicalGeometry(device.DriveNumber, g);
  else
    (void)GetPhysicalGeometry(device.DriveNumber, g);
  EditCyl->setText(QString::number(g.Cylinders));
  EditHeads->setText(QString::number(g.Heads));
  EditSecPerTrk->setText(QString::number(g.SectorsPerTrack));
  EditSectors->setText(QString::number(g.TotalSectors));
  EditBytesPerSec->setText(QString::number(g.BytesPerSector));
  // Because reject is turned into accept, this returns true however the dialog is closed.
  return RunModal(*this) == QDialog::Accepted;
}

}  // namespace pelmore::ui
