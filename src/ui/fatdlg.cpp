/*
 * Builds a small dialog that asks which FAT copy, or none, the clusters of a read are followed
 * through. FillChoices puts "no FAT" at combo index 0 and "FAT k" at index k. Execute copies the
 * accepted index into Choice, so Choice 0 means no FAT and 2 means the second copy. The list must
 * be filled before Execute runs.
 */
#include "ui/fatdlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/modal.h"

namespace pelmore::ui {

TFATSelectDialog::TFATSelectDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Select FAT"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("The data to be read is determined via corresponding clusters from:"));
  label->setWordWrap(true);
  layout->addWidget(label);
  ComboBoxFAT = new QComboBox;
  layout->addWidget(ComboBoxFAT);
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setLineWidth(2);
  layout->addWidget(line);
  auto* note = new QLabel(QStringLiteral(
      "Note: Select 'no FAT' if data has been deleted or drive has been quick-formatted!"));
  note->setWordWrap(true);
  note->setStyleSheet(QStringLiteral("color: #008000; font-weight: bold;"));
  layout->addWidget(note);
  auto* buttons = new QDialogButtonBox;
  auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  setMinimumWidth(360);
}

void TFATSelectDialog::FillChoices(int fatCount, int preselect) {
  ComboBoxFAT->clear();
  ComboBoxFAT->addItem(QStringLiteral("no FAT (consecutive)"));
  for (int k = 1; k <= fatCount; ++k) ComboBoxFAT->addItem(QStringLiteral("FAT %1").arg(k));
  // An out-of-range preselect falls back to entry 0. For example, fatCount 2 gives three entries,
  // so preselect 3 selects "no FAT (consecutive)".
  ComboBoxFAT->setCurrentIndex(preselect >= 0 && preselect < ComboBoxFAT->count() ? preselect : 0);
}

bool TFATSelectDialog::Execute() {
  if (RunModal(*this) != QDialog::Accepted) return false;
  // currentIndex is -1 only for an empty combo, and that case becomes 0. On cancel, Choice keeps
  // its previous value.
  Choice = static_cast<uint8_t>(ComboBoxFAT->currentIndex() < 0 ? 0 : ComboBoxFAT->currentIndex());
  return true;
}

}  // namespace pelmore::ui
