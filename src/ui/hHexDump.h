// THexDump: a hex dump of a stream that reads only what it draws, one 2048-byte
// block at a time, so that a file of any size opens at once.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <array>
#include <cstdint>

namespace pelmore::ui {

// What the hex dump reads. The hex dump never owns it.
class THexStream {
 public:
  virtual ~THexStream() = default;
  virtual int64_t StreamSize() = 0;
  // Fills count bytes at offset (offset + count never passes the size); a byte
  // whose value could not be read gets readable[i] = 0.
  virtual void ReadBlock(int64_t offset, uint8_t* buffer, uint8_t* readable, int count) = 0;
};

class THexDump : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int kBlockSize = 2048;
  static constexpr int kScrollMax = 65535;

  explicit THexDump(QWidget* parent = nullptr);

  // Attaches a stream (never none) and resets the view.
  void SetStream(THexStream* stream);
  // Forgets the stream (the viewer frees it when it closes).
  void ClearStream();
  void SetTopLine(int64_t line);
  void SetCurrentLine(int64_t line);

  bool ShowAddress() const { return FShowAddress; }
  void SetShowAddress(bool on);
  bool ShowCharacters() const { return FShowCharacters; }
  void SetShowCharacters(bool on);
  void SetAddressColor(const QColor& c);
  void SetHexDataColor(const QColor& c);
  void SetAnsiCharColor(const QColor& c);
  // Single border (true) or none.
  void SetBorder(bool single);

  // Layout (see RecalcLayout).
  int64_t DataSize = 0;
  int LineHeight = 0;
  int CharWidth = 0;
  int BytesPerLine = 16;
  int64_t LineCount = 0;
  int VisibleLines = 0;
  int64_t TopLine = 0;
  int64_t CurrentLine = 0;
  double ScrollScale = 0;
  // Blocks read from the stream since it was attached.
  int64_t BlockReads = 0;

  void RecalcLayout();
  // Thumb position of a top line and top line of a thumb position.
  int ThumbOfLine(int64_t line) const;
  int64_t LineOfThumb(int position) const;
  // Texts of one line as drawn: the offset column (9 characters), the hex
  // column (two digits or "??" a byte, blanks between) and the character column.
  QString AddressText(int64_t line) const;
  QString HexText(int64_t line);
  QString CharText(int64_t line);
  // Bytes on a line: BytesPerLine, or the remainder on the last one.
  int BytesOnLine(int64_t line) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;

 private:
  struct TBlock {
    int64_t Start = -1;
    std::array<uint8_t, kBlockSize> Data{};
    std::array<uint8_t, kBlockSize> Readable{};
  };
  void FontChanged();
  void SetupScrollBar();
  void SetThumb();
  void ScrollAction(int action);
  // The byte at offset, false when it could not be read.
  bool ByteAt(int64_t offset, uint8_t& value);
  const TBlock& BlockOf(int64_t offset);
  void LineBytes(int64_t line, uint8_t* values, uint8_t* readable, int& n);

  THexStream* FStream = nullptr;
  bool FHasData = false;
  bool FShowAddress = true;
  bool FShowCharacters = true;
  QColor FAddressColor = Qt::black;
  QColor FHexDataColor = Qt::black;
  QColor FAnsiCharColor = Qt::black;
  bool FSettingThumb = false;
  // The last two blocks read: a line that runs past a block's end is drawn
  // from it and the next one without reading either again.
  std::array<TBlock, 2> FBlocks;
  int FLastBlock = 0;
};

}  // namespace pelmore::ui
