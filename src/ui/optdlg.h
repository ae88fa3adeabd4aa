// Options dialog: the settings object's pages, its font chooser and its own
// Save button.
#pragma once

#include <QDialog>
#include <QFont>
#include <cstdint>

#include "foundation/options.h"

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace pelmore::ui {

// The number rule of the default-size edit: blanks, a sign, then decimal
// digits or hexadecimal ones after "$", "x" or "0x"; reading stops at the
// first other character; nothing readable gives 0. Kept in 32 bits.
int32_t LenientStrToInt(const QString& text);

// The list font as the widgets draw it (the height decides the size).
QFont FontFromRecord(const TFontRecord& record);

// A font chooser whose sizes are limited: OK is refused outside them.
class TFontDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TFontDialog(QWidget* parent = nullptr);
  int MinFontSize = 8;
  int MaxFontSize = 14;
  QString FontName() const;
  int FontSize() const;  // 0 when the size text is not a number
  void SetFont(const QString& name, int size);
  bool Execute();

  QFontComboBox* ComboBoxName;
  QComboBox* ComboBoxSize;
  QLabel* LabelSample;
  QPushButton* OKBtn;

 private:
  void UpdateControls();
};

class TOptionsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TOptionsDialog(QWidget* parent = nullptr);

  // Fills the controls from `options`, runs the dialog and on OK copies the
  // values back; true on OK.
  bool Execute(TOptions& options);
  void Fill(const TOptions& options);
  void CopyBack(TOptions& options) const;
  void ButtonSelectFontClick();
  void ButtonSaveClick();

  TOptions* Options = nullptr;  // the object being edited

  QTabWidget* PageControl;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* ButtonSave;
  QGroupBox* GroupBox1;
  QLineEdit* EditFont;
  QPushButton* ButtonSelectFont;
  QLabel* PanelSample;
  QGroupBox* GroupBox3;
  QRadioButton* RadioButtonCharAnsi;
  QLineEdit* EditDeletedCharAnsi;
  QRadioButton* RadioButtonCharMultibyte;
  QLineEdit* EditDeletedCharMultibyte;
  QGroupBox* GroupBox2;
  QCheckBox* CheckBoxFindLostFiles;
  QLineEdit* EditLostDefaultSize;
  QGroupBox* GroupBoxPhysical9X;
  QCheckBox* CheckBoxUserINT13;
  QCheckBox* CheckBoxUserINT13EXT;
  QGroupBox* GroupBoxLogical9X;
  QCheckBox* CheckBoxUserINT25;
  QCheckBox* CheckBoxEnableCache;
  QCheckBox* CheckBoxEnableWinErrorMsg;
  // Our own settings, on a fourth page.
  QGroupBox* GroupBoxNames;
  QComboBox* ComboBoxCodePage;
  QGroupBox* GroupBoxPreview;
  QCheckBox* CheckBoxPicturePreview;
  TFontDialog* FontDialog1;

 private:
  TFontRecord FSampleFont;  // the sample panel's font
  void SetSampleFont(const TFontRecord& font);
};

}  // namespace pelmore::ui
