/*
 * A modal viewer that shows one FAT file's content either as a hex dump or as text. ShowHex and
 * ShowText open a TContentDevice over the file's clusters and pick a page of the stacked widget.
 * ShowHex hands the device to the hex view; ShowText reads all of it through LoadText and
 * DecodeFileText into the text box. Run then shows the dialog modally, and when it returns it
 * empties both views and releases the device. The stream therefore lives only for the duration of
 * one Show call.
 */
#include "ui/viewerdlg.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <stdexcept>

#include "fatfs/diskfs.h"
#include "foundation/host.h"
#include "ui/contentdev.h"
#include "ui/hHexDump.h"
#include "ui/modal.h"

namespace pelmore::ui {

namespace {

QFont ViewerFont() {
  // Both views share this fixed-pitch system font at 13 pixels.
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setStyleHint(QFont::TypeWriter);
  f.setPixelSize(13);
  return f;
}

bool StartsWith(const QByteArray& b, std::initializer_list<uint8_t> mark) {
  // Bytes are compared as unsigned, because QByteArray holds plain chars; data shorter than the
  // mark never matches.
  if (static_cast<size_t>(b.size()) < mark.size()) return false;
  size_t i = 0;
  for (uint8_t m : mark)
    if (static_cast<uint8_t>(b[static_cast<qsizetype>(i++)]) != m) return false;
  return true;
}

QString Decode(QStringConverter::Encoding encoding, QByteArrayView bytes) {
  QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
  return decoder(bytes);
}

}  // namespace

QString DecodeFileText(const QByteArray& bytes, uint32_t codePage) {
  // A byte-order mark chooses the encoding and is sliced off before decoding.
  if (StartsWith(bytes, {0xEF, 0xBB, 0xBF})) return Decode(QStringConverter::Utf8, QByteArrayView(bytes).sliced(3));
  if (StartsWith(bytes, {0xFF, 0xFE})) return Decode(QStringConverter::Utf16LE, QByteArrayView(bytes).sliced(2));
  if (StartsWith(bytes, {0xFE, 0xFF})) return Decode(QStringConverter::Utf16BE, QByteArrayView(bytes).sliced(2));
  {
    // Strict UTF-8 is tried next. Plain ASCII and empty input pass, and any invalid sequence sets
    // hasError.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError()) return text;
  }
  // A code page of 866 asks the toolkit for "cp866"; isValid is false when it has no such codec.
  const QByteArray name = "cp" + QByteArray::number(codePage);
  QStringDecoder page(name.constData(), QStringConverter::Flag::Stateless);
  if (page.isValid()) return page(bytes);
  // A code page the toolkit does not know: the program's own table.
  return QString::fromStdString(OemToUtf8(std::string_view(bytes.constData(), size_t(bytes.size())), codePage));
}

TViewerDialog::TViewerDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("View"));
  resize(696, 532);
  PageControl = new QStackedWidget;
  PageText = new QWidget;
  PageHex = new QWidget;
  PageText->setObjectName(QStringLiteral("text"));
  PageHex->setObjectName(QStringLiteral("hex"));
  RichEdit1 = new QPlainTextEdit;
  RichEdit1->setReadOnly(true);
  RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
  RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit1->setFont(ViewerFont());
  HexDump1 = new THexDump;
  HexDump1->SetBorder(true);
  HexDump1->setFont(ViewerFont());
  // Each page gets a margin-free layout holding its one widget, in the order text, hex.
  for (auto [page, widget] : {std::pair<QWidget*, QWidget*>{PageText, RichEdit1}, {PageHex, HexDump1}}) {
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(widget);
    PageControl->addWidget(page);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(PageControl);
}

TViewerDialog::~TViewerDialog() = default;

void TViewerDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (PageControl->currentWidget() == PageHex)
    HexDump1->setFocus(Qt::ActiveWindowFocusReason);
  else
    RichEdit1->setFocus(Qt::ActiveWindowFocusReason);
}

bool TViewerDialog::Run() {
  if (PageControl->currentWidget() == PageHex)
    HexDump1->setFocus();
  else
    RichEdit1->setFocus();
  const int result = RunModal(*this);
  // The hex view drops its raw pointer to the stream before Stream.reset() destroys the device, so
  // it is never left pointing at a freed object.
  HexDump1->ClearStream();
  RichEdit1->clear();
  Stream.reset();
  return result == QDialog::Accepted;
}

bool TViewerDialog::ShowHex(TFATdrive& drive, const std::string& name, uint8_t fatChoice, uint32_t size,
                            uint32_t firstCluster, bool deleted) {
  HexDump1->setEnabled(false);
  setWindowTitle(QStringLiteral("View as hex: ") + QString::fromStdString(name));
  Stream = std::make_unique<TContentDevice>(drive, firstCluster, size, fatChoice, deleted);
  HexDump1->SetStream(Stream.get());
  HexDump1->setEnabled(true);
  PageControl->setCurrentWidget(PageHex);
  return Run();
}

bool TViewerDialog::LoadText() {
  const uint32_t size = Stream->Stream.Size;
  QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
  // The whole file is read into one buffer of its declared size; only a read that returns nothing
  // for a non-empty file counts as failure.
  const uint32_t got = Stream->ReadAt(0, reinterpret_cast<uint8_t*>(bytes.data()), size, nullptr);
  if (size > 0 && got == 0) return false;
  // The volume's short-name code page: the setting, or the one its names show.
  QString text = DecodeFileText(bytes, Stream->Stream.Drive->ShortNameCodePage());
  // A NUL would end the line it is on in the text box.
  text.replace(QChar(0), QChar(0x2400));
  // Done after NULs become U+2400, so "a\0b" shows as "a␀b" and nothing after a NUL is hidden.
  RichEdit1->setPlainText(text);
  return true;
}

bool TViewerDialog::ShowText(TFATdrive& drive, const std::string& name, uint8_t fatChoice, uint32_t size,
                             uint32_t firstCluster, bool deleted) {
  // The limit is 8 << 20 bytes, so the message says 8 MB; "\r" breaks the line in the message box.
  if (size > kTextViewLimit) {
    const std::string text = name + " is " + std::to_string(size) +
                             " bytes long; the text view shows files of up to " +
                             std::to_string(kTextViewLimit >> 20) +
                             " MB.\rShow it as a hex dump instead?";
    // Yes switches to the hex view of the same file; No returns false without showing the dialog.
    if (Host().MessageBox(TMsgKind::Confirmation, TMsgButtons::YesNo, text, "View as text") ==
        TModalResult::Yes)
      return ShowHex(drive, name, fatChoice, size, firstCluster, deleted);
    return false;
  }
  HexDump1->setEnabled(false);
  setWindowTitle(QStringLiteral("View as text: ") + QString::fromStdString(name));
  Stream = std::make_unique<TContentDevice>(drive, firstCluster, size, fatChoice, deleted);
  RichEdit1->setFont(ViewerFont());
  // On failure the stream is released before the exception leaves, so no device outlives the call.
  if (!LoadText()) {
    Stream.reset();
    throw std::runtime_error("Failed to Load Stream");
  }
  // Moves the cursor to the start so the text opens at its top.
  QTextCursor start = RichEdit1->textCursor();
  start.movePosition(QTextCursor::Start);
  RichEdit1->setTextCursor(start);
  PageControl->setCurrentWidget(PageText);
  return Run();
}

}  // namespace pelmore::ui
