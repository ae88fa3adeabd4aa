// Item properties dialog: corrects name, first cluster and size of one entry
// in memory.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

class QLineEdit;

namespace pelmore::ui {

// Reads a box as an integer: leading blanks skipped, optional sign, "$", "x"
// or "0x" for hexadecimal, digits up to the first other character; no
// digits give 0. The value is kept in 32 bits.
uint32_t ParseBoxInteger(const QString& text);

class TItemPropertiesDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TItemPropertiesDialog(QWidget* parent = nullptr);
  bool Execute();

  std::string ItemName;
  uint32_t ItemCluster = 0;
  uint32_t ItemSize = 0;

  QLineEdit* EditName;
  QLineEdit* EditCluster;
  QLineEdit* EditSize;
};

}  // namespace pelmore::ui
