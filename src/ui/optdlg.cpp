/*
 * Builds the options dialog, its limited font chooser and two helpers that turn an options record
 * into widgets and back. TOptionsDialog::Execute points Options at the record, Fill loads every
 * control from it, RunModal runs the dialog, and on OK CopyBack writes the controls into the same
 * record. The font is not read from a control: ButtonSelectFontClick runs TFontDialog and keeps
 * the result in FSampleFont, and CopyBack copies that field. The Save button writes the controls
 * into the record and saves it at once, which only works while Execute is running and Options is
 * set.
 */
#include "ui/optdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "fatfs/diskfs.h"
#include "foundation/helpers.h"
#include "foundation/host.h"
#include "ui/modal.h"

namespace pelmore::ui {

namespace {

// Short-name code pages offered in the list; any other number may be typed.
struct TCodePageEntry {
  // The code page number; it is also stored as the combo item's data so Fill can find it with
  // findData.
  uint32_t number;
  const char* name;
};
// Only entries that IsKnownCodePage accepts are added to the combo, so the list can be shorter
// than this table.
constexpr TCodePageEntry kCodePages[] = {
    {437, "United States"},       {850, "Western Europe"},     {852, "Central Europe"},
    {855, "Cyrillic"},            {857, "Turkish"},            {860, "Portuguese"},
    {863, "Canadian French"},     {865, "Nordic"},             {866, "Russian"},
    {874, "Thai"},                {932, "Japanese"},           {936, "Simplified Chinese"},
    {949, "Korean"},              {950, "Traditional Chinese"}};

// Gives a digit's value in any base up to 16, or -1. The caller rejects values that are too large
// for its base, so 'a' in a decimal number ends the number.
int HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

// A wrapping label, so a long note breaks into lines and does not widen the grid.
QLabel* NoteLabel(const QString& text) {
  auto* l = new QLabel(text);
  l->setWordWrap(true);
  return l;
}

}  // namespace

// Reads from left to right and never fails. For example "  -$1F" skips the blanks, takes the minus
// sign and then hex 1F = 31, and gives -31. "12abc" gives 12 because 'a' (10) is not below base
// 10. "0x" alone gives 0, and "4294967297" wraps to 1.
int32_t LenientStrToInt(const QString& text) {
  int i = 0;
  const int n = text.size();
  while (i < n && text[i] == QLatin1Char(' ')) ++i;
  bool negative = false;
  if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  int base = 10;
  // The single-character prefixes are tested first; "0x" is only taken when the text does not
  // start with '$', 'x' or 'X'.
  if (i < n && (text[i] == QLatin1Char('$') || text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X'))) {
    base = 16;
    ++i;
  } else if (i + 1 < n && text[i] == QLatin1Char('0') &&
             (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
    base = 16;
    i += 2;
  }
  // Unsigned arithmetic wraps, as the 32-bit field does.
  uint32_t value = 0;
  for (; i < n; ++i) {
    const int d = HexDigit(text[i]);
    if (d < 0 || d >= base) break;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
  }
  // Negation is done on the unsigned value, so "-0" gives 0 and a wrapped value is negated modulo
  // 2^32.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

// A negative Height is a pixel height, so -13 gives a 13-pixel font. A positive Size is used as
// points only when Height is not negative. When neither applies the font keeps the default size of
// QFont's constructor.
QFont FontFromRecord(const TFontRecord& record) {
  QFont font(QString::fromStdString(record.Name));
  if (record.Height < 0)
    font.setPixelSize(-record.Height);
  else if (record.Size > 0)
    font.setPointSize(record.Size);
  return font;
}

// ---- font chooser

TFontDialog::TFontDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Font"));
  ComboBoxName = new QFontComboBox;
  ComboBoxSize = new QComboBox;
  ComboBoxSize->setEditable(true);
  ComboBoxSize->setMinimumContentsLength(4);
  LabelSample = new QLabel(QStringLiteral("AaBbYyZz"));
  LabelSample->setFrameShape(QFrame::Panel);
  LabelSample->setFrameShadow(QFrame::Sunken);
  LabelSample->setAlignment(Qt::AlignCenter);
  LabelSample->setMinimumSize(220, 56);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  OKBtn = buttons->button(QDialogButtonBox::Ok);
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Font:")), 0, 0);
  grid->addWidget(new QLabel(QStringLiteral("Size:")), 0, 1);
  grid->addWidget(ComboBoxName, 1, 0);
  grid->addWidget(ComboBoxSize, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Sample:")), 2, 0, 1, 2);
  grid->addWidget(LabelSample, 3, 0, 1, 2);
  grid->addWidget(buttons, 4, 0, 1, 2);
  // Accepts only while OK is enabled, that is while UpdateControls has found the size inside the
  // limits.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (OKBtn->isEnabled()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(ComboBoxName, &QFontComboBox::currentFontChanged, this, [this] { UpdateControls(); });
  connect(ComboBoxSize, &QComboBox::currentTextChanged, this, [this] { UpdateControls(); });
}

QString TFontDialog::FontName() const { return ComboBoxName->currentFont().family(); }

// The text is trimmed first, so " 10 " reads as 10. Anything that is not a whole number, such as
// "10.5", gives 0, which always fails the range check.
int TFontDialog::FontSize() const {
  bool ok = false;
  const int size = ComboBoxSize->currentText().trimmed().toInt(&ok);
  return ok ? size : 0;
}

// Set MinFontSize and MaxFontSize before calling this: the size list is rebuilt from them each
// time, so 8..14 gives seven entries. The combo is editable, so a size outside the list (for
// example 20) still shows, and OK then starts disabled.
void TFontDialog::SetFont(const QString& name, int size) {
  ComboBoxSize->clear();
  for (int s = MinFontSize; s <= MaxFontSize; ++s) ComboBoxSize->addItem(QString::number(s));
  ComboBoxName->setCurrentFont(QFont(name));
  ComboBoxSize->setCurrentText(QString::number(size));
  UpdateControls();
}

// Runs on every change of name or size text and keeps OK and the sample in step with the typed
// size.
void TFontDialog::UpdateControls() {
  const int size = FontSize();
  const bool valid = size >= MinFontSize && size <= MaxFontSize;
  OKBtn->setEnabled(valid);
  OKBtn->setToolTip(valid ? QString() : QStringLiteral("Size must be between %1 and %2.").arg(MinFontSize).arg(MaxFontSize));
  QFont f = ComboBoxName->currentFont();
  // With an invalid size the sample keeps the combo font's own size, so it never shows a size that
  // cannot be confirmed.
  if (valid) f.setPointSize(size);
  LabelSample->setFont(f);
}

bool TFontDialog::Execute() {
  // A size outside the limits cannot be confirmed, however the dialog ends.
  return RunModal(*this) == QDialog::Accepted && FontSize() >= MinFontSize && FontSize() <= MaxFontSize;
}

// ---- options dialog

TOptionsDialog::TOptionsDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Options"));
  // Four pages in order: Display, Files, Drive access and Other. Fill always opens on the first.
  PageControl = new QTabWidget;

  // "Display"
  auto* display = new QWidget;
  GroupBox1 = new QGroupBox(QStringLiteral("File list"));
  EditFont = new QLineEdit;
  EditFont->setReadOnly(true);
  ButtonSelectFont = new QPushButton(QStringLiteral("S&elect..."));
  PanelSample = new QLabel(QStringLiteral("AaBbYyZz"));
  PanelSample->setFrameShape(QFrame::Panel);
  PanelSample->setFrameShadow(QFrame::Sunken);
  PanelSample->setAlignment(Qt::AlignCenter);
  PanelSample->setMinimumHeight(48);
  auto* g1 = new QGridLayout(GroupBox1);
  g1->addWidget(new QLabel(QStringLiteral("Font:")), 0, 0);
  g1->addWidget(EditFont, 0, 1);
  g1->addWidget(ButtonSelectFont, 0, 2);
  g1->addWidget(new QLabel(QStringLiteral("Sample:")), 1, 0);
  g1->addWidget(PanelSample, 1, 1, 1, 2);
  auto* dl = new QVBoxLayout(display);
  dl->addWidget(GroupBox1);
  dl->addStretch(1);
  PageControl->addTab(display, QStringLiteral("Display"));

  // "Files"
  auto* files = new QWidget;
  GroupBox3 = new QGroupBox(QStringLiteral("Deleted character"));
  RadioButtonCharAnsi = new QRadioButton(QStringLiteral("1 Byte (Ansi):"));
  EditDeletedCharAnsi = new QLineEdit;
  // Length limits of one and two characters for the two kinds of deleted-name marker.
  EditDeletedCharAnsi->setMaxLength(1);
  EditDeletedCharAnsi->setFixedWidth(48);
  RadioButtonCharMultibyte = new QRadioButton(QStringLiteral("2 Byte (multi-byte):"));
  EditDeletedCharMultibyte = new QLineEdit;
  EditDeletedCharMultibyte->setMaxLength(2);
  EditDeletedCharMultibyte->setFixedWidth(48);
  auto* g3 = new QGridLayout(GroupBox3);
  g3->addWidget(RadioButtonCharAnsi, 0, 0);
  g3->addWidget(EditDeletedCharAnsi, 0, 1);
  g3->addWidget(RadioButtonCharMultibyte, 1, 0);
  g3->addWidget(EditDeletedCharMultibyte, 1, 1);
  g3->setColumnStretch(2, 1);
  GroupBox2 = new QGroupBox(QStringLiteral("Lost files"));
  CheckBoxFindLostFiles = new QCheckBox(QStringLiteral("Find lost files"));
  EditLostDefaultSize = new QLineEdit;
  EditLostDefaultSize->setFixedWidth(120);
  auto* g2 = new QGridLayout(GroupBox2);
  g2->addWidget(CheckBoxFindLostFiles, 0, 0);
  g2->addWidget(new QLabel(QStringLiteral("(files not referenced from a directory)")), 0, 1, 1, 2);
  g2->addWidget(new QLabel(QStringLiteral("Default file size:")), 1, 0);
  g2->addWidget(EditLostDefaultSize, 1, 1);
  g2->setColumnStretch(2, 1);
  auto* fl = new QVBoxLayout(files);
  fl->addWidget(GroupBox3);
  fl->addWidget(GroupBox2);
  fl->addStretch(1);
  PageControl->addTab(files, QStringLiteral("Files"));

  // "Drive access"
  auto* access = new QWidget;
  // These groups are enabled or disabled in Fill depending on the platform. The cache and
  // error-message boxes are outside them and stay enabled.
  GroupBoxPhysical9X = new QGroupBox(QStringLiteral("Physical drives (Win9x)"));
  CheckBoxUserINT13 = new QCheckBox(QStringLiteral("Use BIOS services (INT13)"));
  CheckBoxUserINT13EXT = new QCheckBox(QStringLiteral("Use BIOS services (INT13 Extensions)"));
  auto* gp = new QVBoxLayout(GroupBoxPhysical9X);
  gp->addWidget(CheckBoxUserINT13);
  gp->addWidget(CheckBoxUserINT13EXT);
  GroupBoxLogical9X = new QGroupBox(QStringLiteral("Logical drives (Win9x)"));
  CheckBoxUserINT25 = new QCheckBox(QStringLiteral("Use Windows 'absolute read' services (INT25) "));
  auto* gl = new QVBoxLayout(GroupBoxLogical9X);
  gl->addWidget(CheckBoxUserINT25);
  CheckBoxEnableCache = new QCheckBox(QStringLiteral("Enable read-ahead caching"));
  CheckBoxEnableWinErrorMsg = new QCheckBox(QStringLiteral("Enable Windows serious error messages"));
  auto* al = new QVBoxLayout(access);
  al->addWidget(GroupBoxPhysical9X);
  al->addWidget(GroupBoxLogical9X);
  al->addWidget(CheckBoxEnableCache);
  al->addWidget(CheckBoxEnableWinErrorMsg);
  al->addStretch(1);
  PageControl->addTab(access, QStringLiteral("Drive access"));

  // Our own settings.
  auto* names = new QWidget;
  GroupBoxNames = new QGroupBox(QStringLiteral("Short names"));
  ComboBoxCodePage = new QComboBox;
  ComboBoxCodePage->setEditable(true);
  // Each item's text reads like "850 Western Europe" and its data is the bare number. CopyBack
  // reads the text, so the leading number is what counts.
  for (const TCodePageEntry& e : kCodePages)
    if (IsKnownCodePage(e.number))
      ComboBoxCodePage->addItem(QStringLiteral("%1 %2").arg(e.number).arg(QLatin1String(e.name)), e.number);
  auto* gn = new QGridLayout(GroupBoxNames);
  gn->addWidget(new QLabel(QStringLiteral("Code page:")), 0, 0);
  gn->addWidget(ComboBoxCodePage, 0, 1);
  gn->addWidget(NoteLabel(QStringLiteral("(characters above 127 in 8.3 names; names written by Windows "
                                         "in Western Europe use 850, in China 936)")),
                1, 0, 1, 3);
  gn->setColumnStretch(2, 1);
  GroupBoxPreview = new QGroupBox(QStringLiteral("Picture preview"));
  CheckBoxPicturePreview = new QCheckBox(QStringLiteral("Show a preview of the selected picture beside the list"));
  auto* gv = new QVBoxLayout(GroupBoxPreview);
  gv->addWidget(CheckBoxPicturePreview);
  auto* nl = new QVBoxLayout(names);
  nl->addWidget(GroupBoxNames);
  nl->addWidget(GroupBoxPreview);
  nl->addStretch(1);
  PageControl->addTab(names, QStringLiteral("Other"));

  OKBtn = new QPushButton(QStringLiteral("OK"));
  // Being the default button, OK also takes the Enter key.
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"));
  ButtonSave = new QPushButton(QStringLiteral("&Save"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ButtonSave);
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl);
  layout->addLayout(buttons);
  // The dialog takes the size of its layout and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Created once as a child of this dialog and reused on every font selection.
  FontDialog1 = new TFontDialog(this);

  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(ButtonSave, &QPushButton::clicked, this, [this] { ButtonSaveClick(); });
  connect(ButtonSelectFont, &QPushButton::clicked, this, [this] { ButtonSelectFontClick(); });
}

// FSampleFont is the only copy of the chosen font; CopyBack stores it into the options, so the
// sample panel always shows what OK will save.
void TOptionsDialog::SetSampleFont(const TFontRecord& font) {
  FSampleFont = font;
  PanelSample->setFont(FontFromRecord(font));
}

// Both radio buttons are set explicitly, so exactly one ends up checked whatever the previous
// state.
void TOptionsDialog::Fill(const TOptions& o) {
  PageControl->setCurrentIndex(0);
  EditFont->setText(QString::fromStdString(o.FileListFont.Name));
  SetSampleFont(o.FileListFont);
  RadioButtonCharAnsi->setChecked(!o.DeletedUseMultiByte);
  RadioButtonCharMultibyte->setChecked(o.DeletedUseMultiByte);
  EditDeletedCharAnsi->setText(QString::fromStdString(o.DeletedCharAnsi));
  EditDeletedCharMultibyte->setText(QString::fromStdString(o.DeletedCharMultibyte));
  CheckBoxFindLostFiles->setChecked(o.FindLostFiles);
  EditLostDefaultSize->setText(QString::number(o.LostDefaultSize));
  CheckBoxUserINT13->setChecked(o.UseINT13);
  CheckBoxUserINT13EXT->setChecked(o.UseINT13EXT);
  CheckBoxUserINT25->setChecked(o.UseINT25);
  CheckBoxEnableCache->setChecked(o.EnableCache);
  CheckBoxEnableWinErrorMsg->setChecked(o.EnableWinErrorMsg);
  // The INT services exist only on the Windows 9x path (--win9x).
  const bool win9x = !IsWindowsNT();
  GroupBoxPhysical9X->setEnabled(win9x);
  GroupBoxLogical9X->setEnabled(win9x);
  CheckBoxPicturePreview->setChecked(o.PicturePreview);
  // A code page that is not in the list is shown as a bare number in the edit text, so CopyBack
  // reads it back unchanged.
  const int index = ComboBoxCodePage->findData(o.OemCodePage);
  if (index >= 0)
    ComboBoxCodePage->setCurrentIndex(index);
  else
    ComboBoxCodePage->setEditText(QString::number(o.OemCodePage));
}

// Writes every control into `o`, including settings the user did not touch.
void TOptionsDialog::CopyBack(TOptions& o) const {
  o.UseINT13 = CheckBoxUserINT13->isChecked();
  o.UseINT13EXT = CheckBoxUserINT13EXT->isChecked();
  o.UseINT25 = CheckBoxUserINT25->isChecked();
  o.EnableWinErrorMsg = CheckBoxEnableWinErrorMsg->isChecked();
  o.EnableCache = CheckBoxEnableCache->isChecked();
  o.FileListFont = FSampleFont;
  // A blank or unreadable size gives 0, and "$100" gives 256.
  o.LostDefaultSize = LenientStrToInt(EditLostDefaultSize->text());
  o.DeletedCharAnsi = EditDeletedCharAnsi->text().toStdString();
  o.DeletedCharMultibyte = EditDeletedCharMultibyte->text().toStdString();
  o.DeletedUseMultiByte = RadioButtonCharMultibyte->isChecked();
  o.FindLostFiles = CheckBoxFindLostFiles->isChecked();
  o.PicturePreview = CheckBoxPicturePreview->isChecked();
  // A typed code page keeps its leading number; one that names no code page
  // short names can be read in keeps the old one.
  const int32_t page = LenientStrToInt(ComboBoxCodePage->currentText());
  if (page > 0 && IsKnownCodePage(static_cast<uint32_t>(page))) o.OemCodePage = static_cast<uint32_t>(page);
}

// Options is set only while the dialog runs, so the Save button has a target only during Execute.
bool TOptionsDialog::Execute(TOptions& options) {
  Options = &options;
  Fill(options);
  const bool ok = RunModal(*this) == QDialog::Accepted;
  // On Cancel nothing is copied here, but values already saved with the Save button remain in
  // `options`.
  if (ok) CopyBack(options);
  Options = nullptr;
  return ok;
}

void TOptionsDialog::ButtonSelectFontClick() {
  // The limits are set on every call because SetFont builds its size list from them.
  FontDialog1->MinFontSize = 8;
  FontDialog1->MaxFontSize = 14;
  FontDialog1->SetFont(QString::fromStdString(FSampleFont.Name), FSampleFont.Size);
  if (!FontDialog1->Execute()) return;
  // Starts from the current record so that fields the chooser does not set are carried over; only
  // the name and size change.
  TFontRecord chosen = FSampleFont;
  chosen.Name = FontDialog1->FontName().toStdString();
  chosen.SetSize(FontDialog1->FontSize());
  EditFont->setText(FontDialog1->FontName());
  // Only the sample changes here; the options record is updated by CopyBack on OK or Save.
  SetSampleFont(chosen);
}

void TOptionsDialog::ButtonSaveClick() {
  const TModalResult answer =
      Host().MessageBox(TMsgKind::Warning, TMsgButtons::YesNo,
                        "If you save the options any lost or deleted data\ron the system drive may be "
                        "overwritten!\r\rAre you sure to proceed?",
                        "Warning");
  // Without a Yes, or when the dialog is not running under Execute, nothing is written.
  if (answer != TModalResult::Yes || !Options) return;
  // Copies into the edited record before saving, so that record already holds these values even if
  // the user then presses Cancel.
  CopyBack(*Options);
  Options->SaveToRegistry();
}

}  // namespace pelmore::ui
