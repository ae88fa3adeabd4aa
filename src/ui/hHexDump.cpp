/*
 * Draws a scrolling hex dump of a THexStream and reads the stream lazily, two 2048-byte blocks at
 * a time. RecalcLayout derives bytes per line, line count and visible lines from the viewport and
 * font metrics. SetupScrollBar maps the line range onto a fixed 0..65535 scroll bar through
 * ScrollScale. SetTopLine and SetCurrentLine move the view and keep the thumb in step. The scroll
 * bar, wheel, keys and mouse all feed into those two methods, and paintEvent asks LineBytes and
 * BlockOf only for the lines it repaints.
 */
#include "ui/hHexDump.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace pelmore::ui {

namespace {

// Rounds to nearest, ties to even (the default rounding mode).
int64_t RoundEven(double v) { return static_cast<int64_t>(std::nearbyint(v)); }

// Bytes from 0x20 to 0x7E and from 0xA0 up are drawn as their Latin-1 character, so 0x41 shows
// "A". Other bytes, such as 0x85, show as a blank.
QChar CellChar(uint8_t b) {
  // Control codes have no glyph and no advance in a Unicode font: a blank keeps
  // every later character in its cell.
  if (b < 0x20 || (b >= 0x7F && b < 0xA0)) return QLatin1Char(' ');
  return QChar(b);  // the bytes as Latin-1
}

}  // namespace

THexDump::THexDump(QWidget* parent) : QAbstractScrollArea(parent) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setStyleHint(QFont::TypeWriter);
  f.setPixelSize(13);
  // The fixed-pitch font is what lets the paint code place every byte at a multiple of CharWidth.
  setFont(f);
  QPalette pal = viewport()->palette();
  pal.setColor(QPalette::Base, Qt::white);
  pal.setColor(QPalette::Window, Qt::white);
  viewport()->setPalette(pal);
  // Background filling is left to paintEvent, which paints the dirty rectangle white itself.
  viewport()->setAutoFillBackground(false);
  SetBorder(true);
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The range never changes: any data size is scaled into these 65536 positions instead of the
  // range growing with the line count.
  verticalScrollBar()->setRange(0, kScrollMax);
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &THexDump::ScrollAction);
  // Only the metrics are set here; the layout follows on the first resize, because the viewport
  // has no size yet.
  FontChanged();
}

void THexDump::SetBorder(bool single) {
  setFrameStyle(single ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
  setLineWidth(1);
}

void THexDump::SetShowAddress(bool on) {
  FShowAddress = on;
  RecalcLayout();
  SetupScrollBar();
  viewport()->update();
}

void THexDump::SetShowCharacters(bool on) {
  FShowCharacters = on;
  RecalcLayout();
  SetupScrollBar();
  viewport()->update();
}

void THexDump::SetAddressColor(const QColor& c) {
  FAddressColor = c;
  viewport()->update();
}

void THexDump::SetHexDataColor(const QColor& c) {
  FHexDataColor = c;
  viewport()->update();
}

void THexDump::SetAnsiCharColor(const QColor& c) {
  FAnsiCharColor = c;
  viewport()->update();
}

void THexDump::SetStream(THexStream* stream) {
  FStream = stream;
  FHasData = stream != nullptr;
  // A negative reported size is treated as empty.
  DataSize = stream ? std::max<int64_t>(0, stream->StreamSize()) : 0;
  // Start = -1 matches no real block, so no data from a previous stream is reused.
  for (TBlock& b : FBlocks) b.Start = -1;
  BlockReads = 0;
  CurrentLine = 0;
  TopLine = 0;
  RecalcLayout();
  viewport()->update();
  SetupScrollBar();
}

void THexDump::ClearStream() {
  FStream = nullptr;
  FHasData = false;
  DataSize = 0;
  // TopLine and CurrentLine are not reset here, but RecalcLayout clamps both to 0 because
  // LineCount becomes 0.
  for (TBlock& b : FBlocks) b.Start = -1;
  RecalcLayout();
  SetupScrollBar();
  viewport()->update();
}

void THexDump::FontChanged() {
  const QFontMetrics fm(font());
  // Two extra pixels of leading per line and one extra pixel per character cell.
  LineHeight = fm.height() + 2;
  CharWidth = fm.horizontalAdvance(QLatin1Char('D')) + 1;
}

void THexDump::RecalcLayout() {
  if (LineHeight < 1 || CharWidth < 1) return;
  // The +1 counts the partly visible line at the bottom.
  VisibleLines = viewport()->height() / LineHeight + 1;
  int columns = viewport()->width() / CharWidth;
  if (FShowAddress) columns -= 10;
  // Each byte needs 3 cells of hex, plus 1 more when the character column is shown. Example: a 700
  // px viewport with CharWidth 9 gives 77 columns, 67 after the 10-cell address, and 67 / 4 = 16
  // bytes. The result is kept between 1 and 16.
  BytesPerLine = std::clamp(FShowCharacters ? columns / 4 : columns / 3, 1, 16);
  // Rounded up: 100 bytes at 16 per line give 6 full lines plus 1 for the remaining 4 bytes, so 7.
  LineCount = DataSize / BytesPerLine + (DataSize % BytesPerLine != 0 ? 1 : 0);
  // A narrower window means more lines: the view's lines stay inside the data.
  const int64_t last = std::max<int64_t>(0, LineCount - 1);
  TopLine = std::min(TopLine, last);
  CurrentLine = std::min(CurrentLine, last);
}

void THexDump::SetupScrollBar() {
  // One thumb unit stands for ScrollScale lines. With 131072 lines, ScrollScale is 2; with fewer
  // than 65536 lines it is below 1, and a unit is less than a line.
  ScrollScale = static_cast<double>(LineCount) / 65536.0;
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, kScrollMax);
  // One page of the view in thumb units, so the thumb shows how much is seen.
  const double page = ScrollScale > 0 ? std::max(1, VisibleLines - 1) / ScrollScale : kScrollMax;
  bar->setPageStep(static_cast<int>(std::clamp(page, 1.0, double(kScrollMax))));
  bar->setEnabled(LineCount > 0);
  SetThumb();
}

int THexDump::ThumbOfLine(int64_t line) const {
  if (ScrollScale <= 0) return 0;
  return static_cast<int>(std::clamp<int64_t>(RoundEven(line / ScrollScale), 0, kScrollMax));
}

int64_t THexDump::LineOfThumb(int position) const { return RoundEven(position * ScrollScale); }

void THexDump::SetThumb() {
  QScrollBar* bar = verticalScrollBar();
  // While the user drags the thumb it stays under the mouse.
  if (bar->isSliderDown()) return;
  // FSettingThumb tells scrollContentsBy that this value change comes from the view, so it does
  // not move the top line again.
  FSettingThumb = true;
  bar->setValue(ThumbOfLine(TopLine));
  FSettingThumb = false;
}

void THexDump::SetTopLine(int64_t line) {
  // Checked both before and after clamping, because a request past either end can clamp to the
  // current top line.
  if (line == TopLine) return;
  line = std::max<int64_t>(line, 0);
  line = std::min<int64_t>(line, std::max<int64_t>(0, LineCount - 1));
  if (line == TopLine) return;
  const int64_t moved = line - TopLine;
  TopLine = line;
  SetThumb();
  if (moved == 1 || moved == -1) {
    // Move the pixels by one line; Qt repaints only the uncovered strip.
    viewport()->scroll(0, static_cast<int>(-moved) * LineHeight);
  } else {
    viewport()->update();
  }
}

void THexDump::SetCurrentLine(int64_t line) {
  if (line == CurrentLine || LineCount <= 0) return;
  // Clamped to the valid lines, so PageDown past the end lands on the last line.
  CurrentLine = std::clamp<int64_t>(line, 0, LineCount - 1);
  // Only the last fully visible row (index VisibleLines - 2) is kept in view. With VisibleLines
  // 20, top 0 and current 19, the top becomes 1 and the current line sits on row 18.
  if (CurrentLine < TopLine)
    SetTopLine(CurrentLine);
  else if (CurrentLine >= TopLine + VisibleLines - 1)
    SetTopLine(CurrentLine - VisibleLines + 2);
}

void THexDump::ScrollAction(int action) {
  int64_t line = TopLine;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: line = TopLine - 1; break;
    case QAbstractSlider::SliderSingleStepAdd: line = TopLine + 1; break;
    // A page is VisibleLines - 1, so the partly visible bottom line does not count.
    case QAbstractSlider::SliderPageStepSub: line = TopLine - (VisibleLines - 1); break;
    case QAbstractSlider::SliderPageStepAdd: line = TopLine + (VisibleLines - 1); break;
    default: return;  // thumb moves arrive as value changes
  }
  SetTopLine(line);
  // The value the bar is about to take is the one of the new top line.
  verticalScrollBar()->setSliderPosition(ThumbOfLine(TopLine));
}

// QAbstractScrollArea calls this for every change of the bar's value. Only thumb drags and clicks
// get past the checks, because the view's own changes are either flagged or already match TopLine.
void THexDump::scrollContentsBy(int, int) {
  if (FSettingThumb || LineCount <= 0) return;
  const int value = verticalScrollBar()->value();
  if (value == ThumbOfLine(TopLine)) return;
  // The mask keeps only the low 16 bits of the value, which covers the full 0..65535 range.
  // LineOfThumb turns the value back into a line, and SetTopLine clamps it.
  SetTopLine(LineOfThumb(value & 0xFFFF));
}

bool THexDump::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    const int steps = wheel->angleDelta().y() / 40;  // three lines a notch
    // A forward notch gives a positive delta and moves the view up.
    if (steps != 0 && FHasData) SetTopLine(TopLine - steps);
    event->accept();
    // Wheel events are always consumed here, also without data, so the base class never scrolls
    // the bar by its own steps.
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void THexDump::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The layout, then the scroll bar that depends on LineCount and VisibleLines, then a repaint, in
  // that order.
  RecalcLayout();
  SetupScrollBar();
  viewport()->update();
}

void THexDump::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // The metrics must be renewed before RecalcLayout, which divides by them.
    FontChanged();
    RecalcLayout();
    SetupScrollBar();
    viewport()->update();
  }
}

void THexDump::keyPressEvent(QKeyEvent* event) {
  if (!FHasData) {
    event->ignore();
    return;
  }
  switch (event->key()) {
    case Qt::Key_PageUp: SetCurrentLine(CurrentLine - VisibleLines); break;
    case Qt::Key_PageDown: SetCurrentLine(CurrentLine + VisibleLines); break;
    case Qt::Key_End: SetCurrentLine(LineCount - 1); break;
    case Qt::Key_Home: SetCurrentLine(0); break;
    case Qt::Key_Up: SetCurrentLine(CurrentLine - 1); break;
    case Qt::Key_Down: SetCurrentLine(CurrentLine + 1); break;
    case Qt::Key_Left:
    // Left and Right are accepted without effect, so they do not reach the parent.
    case Qt::Key_Right: break;
    // Other keys are ignored, so the parent can handle them.
    default: event->ignore(); return;
  }
  event->accept();
}

void THexDump::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (event->button() == Qt::LeftButton && FHasData && LineHeight > 0)
    SetCurrentLine(static_cast<int64_t>(event->position().y()) / LineHeight + TopLine);
}

const THexDump::TBlock& THexDump::BlockOf(int64_t offset) {
  // The block is aligned down to a multiple of 2048: offset 5000 gives start 4096.
  const int64_t start = offset & ~int64_t{kBlockSize - 1};
  for (const TBlock& b : FBlocks)
    if (b.Start == start) return b;
  // The slot not used last time is replaced, so the two most recent blocks stay cached.
  FLastBlock ^= 1;
  TBlock& b = FBlocks[FLastBlock];
  b.Start = start;
  b.Data.fill(0);
  // Bytes start as zero and readable; the stream marks the bytes it cannot read.
  b.Readable.fill(1);
  // The last block can be short. With DataSize 5000, the block at 4096 reads 904 bytes.
  const int count = static_cast<int>(std::min<int64_t>(kBlockSize, DataSize - start));
  if (FStream && count > 0) FStream->ReadBlock(start, b.Data.data(), b.Readable.data(), count);
  ++BlockReads;
  return b;
}

int THexDump::BytesOnLine(int64_t line) const {
  if (line < 0 || line >= LineCount) return 0;
  const int64_t rest = DataSize - line * BytesPerLine;
  return static_cast<int>(std::min<int64_t>(BytesPerLine, rest));
}

void THexDump::LineBytes(int64_t line, uint8_t* values, uint8_t* readable, int& n) {
  n = BytesOnLine(line);
  const int64_t offset = line * BytesPerLine;
  int j = 0;
  while (j < n) {
    const TBlock& b = BlockOf(offset + j);
    const int64_t at = offset + j - b.Start;
    const int take = static_cast<int>(std::min<int64_t>(n - j, kBlockSize - at));
    std::copy_n(b.Data.begin() + at, take, values + j);
    std::copy_n(b.Readable.begin() + at, take, readable + j);
    j += take;
  }
}

QString THexDump::AddressText(int64_t line) const {
  // "%8xh:" without its colon.
  return QString::asprintf("%8llXh", static_cast<unsigned long long>(line * BytesPerLine));
}

QString THexDump::HexText(int64_t line) {
  uint8_t values[16], readable[16];
  int n = 0;
  LineBytes(line, values, readable, n);
  QString out;
  for (int j = 0; j < n; ++j) {
    if (j > 0) out += QLatin1Char(' ');
    out += readable[j] ? QString::asprintf("%02X", values[j]) : QStringLiteral("??");
  }
  return out;
}

QString THexDump::CharText(int64_t line) {
  uint8_t values[16], readable[16];
  int n = 0;
  LineBytes(line, values, readable, n);
  QString out;
  for (int j = 0; j < n; ++j) out += readable[j] ? CellChar(values[j]) : QLatin1Char(' ');
  return out;
}

void THexDump::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  p.setFont(font());
  // Only the rectangle Qt asks for is repainted; after a one-line scroll that is a single strip.
  const QRect dirty = event->rect();
  p.fillRect(dirty, Qt::white);
  // Nothing but the background can be drawn until the font metrics are known.
  if (LineHeight < 1) return;
  const QFontMetrics fm(font());
  const int width = viewport()->width();
  const int addressWidth = FShowAddress ? 10 * CharWidth : 0;
  const int cell3 = 3 * CharWidth;
  // The text is centred vertically in its taller row.
  const int baseline = (LineHeight - fm.height()) / 2 + fm.ascent();
  uint8_t values[16], readable[16];
  for (int i = 0; i < VisibleLines; ++i) {
    const QRect slot(1, i * LineHeight, width - 1, LineHeight);
    // Rows outside the dirty area are skipped before LineBytes, so their blocks are not read.
    if (!slot.intersects(dirty)) continue;
    const int64_t line = TopLine + i;
    if (line >= LineCount) continue;
    int n = 0;
    LineBytes(line, values, readable, n);
    const int y = slot.top() + baseline;
    if (FShowAddress) {
      p.save();
      p.setClipRect(QRect(1, slot.top(), addressWidth, LineHeight));
      p.setPen(FAddressColor);
      p.drawText(1, y, AddressText(line));
      p.restore();
    }
    // Byte j of the hex column begins exactly 3 × j cells into the column.
    p.setPen(FHexDataColor);
    const int hexLeft = 1 + addressWidth;
    for (int j = 0; j < n; ++j)
      p.drawText(hexLeft + j * cell3, y,
                 readable[j] ? QString::asprintf("%02X", values[j]) : QStringLiteral("??"));
    if (FShowCharacters) {
      QString chars;
      for (int j = 0; j < n; ++j) chars += readable[j] ? CellChar(values[j]) : QLatin1Char(' ');
      p.save();
      p.setClipRect(slot);
      p.setPen(FAnsiCharColor);
      // The characters start just after BytesPerLine hex cells. Example: CharWidth 9 with the
      // address shown gives 90 + 16 × 27 = 522 px.
      p.drawText(addressWidth + BytesPerLine * cell3, y, chars);
      p.restore();
    }
  }
}

}  // namespace pelmore::ui
