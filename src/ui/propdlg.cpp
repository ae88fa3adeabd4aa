/*
 * Edits one item's name, first cluster and size in a small modal form. Execute loads the three
 * Item fields into the edits, runs the dialog through RunModal and on OK writes the edits back,
 * parsing the two numbers with ParseBoxInteger.
 */
#include "ui/propdlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/modal.h"

namespace pelmore::ui {

// Follows the same rule as LenientStrToInt with an unsigned result. For example "$FF" gives 255,
// "-1" gives 4294967295, "12abc" gives 12 and " 0x" gives 0.
uint32_t ParseBoxInteger(const QString& text) {
  const std::string s = text.toStdString();
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  unsigned base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  uint64_t value = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    unsigned d;
    // Letters count as digits only after a hex prefix, so "1a" in decimal stops at 'a' and gives
    // 1.
    if (c >= '0' && c <= '9') d = unsigned(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
    else break;
    // The mask keeps the 64-bit accumulator within 32 bits at each step, so "4294967297" gives 1.
    value = (value * base + d) & 0xFFFFFFFFull;  // wraps like a 32-bit store
  }
  const uint32_t v = static_cast<uint32_t>(value);
  return negative ? static_cast<uint32_t>(0u - v) : v;
}

TItemPropertiesDialog::TItemPropertiesDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Item properties"));
  auto* frame = new QFrame;
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setFrameShadow(QFrame::Sunken);
  auto* form = new QFormLayout(frame);
  EditName = new QLineEdit;
  EditCluster = new QLineEdit;
  EditSize = new QLineEdit;
  form->addRow(QStringLiteral("Name:"), EditName);
  form->addRow(QStringLiteral("Cluster:"), EditCluster);
  form->addRow(QStringLiteral("Size:"), EditSize);
  auto* buttons = new QDialogButtonBox;
  auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frame);
  layout->addWidget(buttons);
  setMinimumSize(272, 178);
}

bool TItemPropertiesDialog::Execute() {
  EditName->setText(QString::fromStdString(ItemName));
  EditSize->setText(QString::number(ItemSize));
  EditCluster->setText(QString::number(ItemCluster));
  EditName->setFocus();
  // On Cancel the Item fields keep the values they had before the dialog opened.
  if (RunModal(*this) != QDialog::Accepted) return false;
  ItemName = EditName->text().toStdString();
  // A number that cannot be read gives 0 rather than an error.
  ItemCluster = ParseBoxInteger(EditCluster->text());
  ItemSize = ParseBoxInteger(EditSize->text());
  return true;
}

}  // namespace pelmore::ui
