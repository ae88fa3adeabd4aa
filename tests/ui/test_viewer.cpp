// The hex dump, the viewer dialog, text decoding and the picture preview: the
// layout rules, reads of only what is drawn, unreadable sectors, and the
// viewer and preview opened from the main window on deleted files.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QComboBox>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QAbstractItemModel>

#include "../fatfs/memdrive.h"
#include "fatfs/diskfs.h"
#include "fixtures/fatimg.h"
#include "foundation/options.h"
#include "platform/sources.h"
#include "recovery/engine.h"
#include "ui/contentdev.h"
#include "ui/drvdlg.h"
#include "ui/fatdlg.h"
#include "ui/hHexDump.h"
#include "ui/mainform.h"
#include "ui/preview.h"
#include "ui/viewerdlg.h"
#include "uitest.h"

using namespace pelmore;
using namespace pelmore::ui;

namespace {

// Bytes computed from their offset, so that huge streams need no memory; a
// range of offsets can be made unreadable.
class TPatternStream : public THexStream {
 public:
  explicit TPatternStream(int64_t size) : Size(size) {}
  // Each byte is the offset times 7, XORed with the offset shifted right by 11, truncated to 8
  // bits. Neighbouring bytes differ, and so does each 2 KiB run. For example At(1) is 0x07, and
  // At(2048) is 0x3800 ^ 1, whose low byte is 0x01. HexOf builds the expected text from the same
  // function.
  static uint8_t At(int64_t offset) { return static_cast<uint8_t>((offset * 7) ^ (offset >> 11)); }
  int64_t StreamSize() override { return Size; }
  // Every call adds one to Reads, so tests can count the blocks the dump fetched. Bytes in
  // [BadFrom, BadTo) come back as zero with their readable flag cleared. Flags for the other bytes
  // are left as the caller set them.
  void ReadBlock(int64_t offset, uint8_t* buffer, uint8_t* readable, int count) override {
    ++Reads;
    for (int i = 0; i < count; ++i) {
      buffer[i] = At(offset + i);
      if (offset + i >= BadFrom && offset + i < BadTo) {
        buffer[i] = 0;
        readable[i] = 0;
      }
    }
  }
  int64_t Size;
  // Both ends start at zero, which is an empty range, so a fresh stream is fully readable.
  int64_t BadFrom = 0, BadTo = 0;
  int Reads = 0;
};

// Gives the expected hex column: two uppercase digits per byte, one space between bytes and none
// at the end. For n = 8 that is 8 * 2 + 7 = 23 characters.
QString HexOf(int64_t offset, int n) {
  QString out;
  for (int j = 0; j < n; ++j) {
    if (j) out += QLatin1Char(' ');
    out += QString::asprintf("%02X", TPatternStream::At(offset + j));
  }
  return out;
}

// Sizes the control so that its client area is `width` × `height` pixels.
void SetClientSize(THexDump& hex, int width, int height) {
  // The first resize adds a margin. Processing events lets the frame and scroll bars settle. The
  // second resize then corrects by the difference between the viewport and the target: a 680-pixel
  // viewport aimed at 700 grows the widget by 20.
  hex.resize(width + 40, height + 10);
  QApplication::processEvents();
  hex.resize(hex.width() + width - hex.viewport()->width(), hex.height() + height - hex.viewport()->height());
  QApplication::processEvents();
}

// Red is fixed at 200 and green at 40, with blue ramping across x. The preview check only tests
// red and green at the centre, within 16, to allow for JPEG loss.
QByteArray JpegBytes(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(200, 40, (x * 255) / w));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return bytes;
}

// A view over the array's own bytes, valid only while `b` is alive and unchanged.
std::span<const uint8_t> Span(const QByteArray& b) {
  return {reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size())};
}

}  // namespace

class TViewerTest : public QObject {
  Q_OBJECT

 private:
  // Holds the config folder and the disk image. Both must last for the whole test case, because
  // the image stays registered as a drive.
  QTemporaryDir FTemp;
  TScriptedHost FHost;
  // The bytes of the deleted GONE.BIN, kept so the hex lines shown for it can be checked byte for
  // byte.
  std::vector<uint8_t> FGone;
  QByteArray FPhoto;

 private slots:
  void initTestCase() {
    QVERIFY(FTemp.isValid());
    // Settings go to the temporary folder, so the preview option saved and reloaded at the end
    // never touches the user's real settings.
    qputenv("XDG_CONFIG_HOME", FTemp.filePath("config").toUtf8());
    InstallEngine();
    platform::SetImagesOnly(true);
    fatimg::VolumeParams params;
    params.totalSectors = 8192;
    params.label = "VIEWER";
    fatimg::Volume vol(params);
    vol.AddFile("/KEEP.TXT", std::string("kept"));
    FGone = fatimg::PatternBytes(3000, 5);
    vol.AddFile("/GONE.BIN", FGone);
    vol.Delete("/GONE.BIN");
    FPhoto = JpegBytes(64, 48);
    vol.AddFile("/PHOTO.JPG", Span(FPhoto));
    vol.Delete("/PHOTO.JPG");
    // Pattern bytes under a picture name: the preview must try it and fail.
    vol.AddFile("/WORN.JPG", fatimg::PatternBytes(5000, 3));
    vol.AddFile("/NOTE.TXT", std::string("\xEF\xBB\xBFhello \xE4\xBD\xA0\xE5\xA5\xBD\n"));
    vol.AddFile("/EMPTY.TXT", std::string());
    fatimg::FileOptions huge;
    huge.sizeField = kTextViewLimit + 1;  // only the size matters here
    vol.AddFile("/HUGE.LOG", std::string("the first cluster"), huge);
    const std::string image = FTemp.filePath("viewer.img").toStdString();
    vol.WriteTo(image);
    std::string error;
    QVERIFY2(platform::AddImageFile(image, &error), error.c_str());
    // Dialogs and message boxes go through FHost from here on, so the main-window test can script
    // them.
    uitest::UseEventLoop(FHost);
    SetHost(&FHost);
  }

  // Unhooks FHost before the test object, which owns it, is destroyed.
  void cleanupTestCase() { SetHost(nullptr); }

  // CharWidth 9 turns the client width into whole characters: 700 gives 77, 300 gives 33 and 100
  // gives 11. The address takes 10 of them. Each byte takes 3 in the hex column, plus 1 when
  // characters are shown. The result is clamped to 1..16, so 100 gives (11 - 10) / 4 = 0, raised
  // to 1.
  void layoutFollowsTheClientArea() {
    THexDump hex;
    hex.show();
    TPatternStream data(1000);
    hex.SetStream(&data);
    const struct {
      int width;
      bool address, chars;
      int bytesPerLine;
    } cases[] = {
        {700, true, true, 16},    // (77 - 10) / 4
        {2000, true, true, 16},   // never more than 16
        {100, true, true, 1},     // never fewer than 1
        {300, true, false, 7},    // (33 - 10) / 3
        {300, false, true, 8},    // 33 / 4
        {300, false, false, 11},  // 33 / 3
    };
    for (const auto& c : cases) {
      SetClientSize(hex, c.width, 400);
      QCOMPARE(hex.viewport()->width(), c.width);
      // Fixed metrics make the numbers independent of the font. BytesPerLine is read right after
      // the two setters, with no RecalcLayout call.
      hex.CharWidth = 9;
      hex.LineHeight = 16;
      hex.SetShowAddress(c.address);
      hex.SetShowCharacters(c.chars);
      QCOMPARE(hex.BytesPerLine, c.bytesPerLine);
      // A partly visible line counts: 400 / 16 = 25 full lines plus 1.
      QCOMPARE(hex.VisibleLines, 400 / 16 + 1);
    }
  }

  void linesOfAThousandByteFile() {
    THexDump hex;
    hex.show();
    SetClientSize(hex, 700, 300);
    TPatternStream data(1000);
    hex.SetStream(&data);
    hex.CharWidth = 9;
    hex.LineHeight = 16;
    hex.RecalcLayout();
    QCOMPARE(hex.BytesPerLine, 16);
    QCOMPARE(hex.LineCount, int64_t(63));
    QCOMPARE(hex.BytesOnLine(62), 8);
    QCOMPARE(hex.HexText(62), HexOf(992, 8));  // 23 characters, no blank at the end
    QCOMPARE(hex.HexText(62).size(), 23);
    QCOMPARE(hex.CharText(62).size(), 8);
    QCOMPARE(hex.AddressText(31), QStringLiteral("     1F0h"));
    QCOMPARE(hex.HexText(31), HexOf(0x1F0, 16));
    // A line that runs past a block's end is the stream's bytes all the same.
    TPatternStream longer(4096);
    hex.SetStream(&longer);
    hex.SetShowAddress(false);
    // Width 257 gives 28 whole characters. With no address and 4 characters per byte, that is 7
    // bytes a line.
    SetClientSize(hex, 9 * 28 + 5, 300);  // 28 / 4 = 7 bytes a line
    hex.CharWidth = 9;
    hex.RecalcLayout();
    QCOMPARE(hex.BytesPerLine, 7);
    QCOMPARE(hex.HexText(2048 / 7), HexOf(2048 / 7 * 7, 7));
  }

  void keysMoveTheView() {
    THexDump hex;
    hex.show();
    // 320 pixels hold 20 full lines of 16, so VisibleLines is 21 with the partial one.
    SetClientSize(hex, 700, 16 * 20);
    TPatternStream data(1000);
    hex.SetStream(&data);
    hex.CharWidth = 9;
    hex.LineHeight = 16;
    hex.RecalcLayout();
    QCOMPARE(hex.VisibleLines, 21);
    QTest::keyClick(&hex, Qt::Key_End);
    QCOMPARE(hex.CurrentLine, int64_t(62));
    // The last line is the last fully visible one: slot 19 of 0..19.
    QCOMPARE(hex.TopLine, int64_t(62 - 21 + 2));
    QTest::keyClick(&hex, Qt::Key_Home);
    QCOMPARE(hex.CurrentLine, int64_t(0));
    QCOMPARE(hex.TopLine, int64_t(0));
    QTest::keyClick(&hex, Qt::Key_PageDown);
    QCOMPARE(hex.CurrentLine, int64_t(21));
    QCOMPARE(hex.TopLine, int64_t(21 - 21 + 2));
    QTest::keyClick(&hex, Qt::Key_Up);
    QCOMPARE(hex.CurrentLine, int64_t(20));
    QCOMPARE(hex.TopLine, int64_t(2));  // still in view: no move
    QTest::mouseClick(hex.viewport(), Qt::LeftButton, {}, QPoint(20, 16 * 3 + 4));
    QCOMPARE(hex.CurrentLine, int64_t(2 + 3));
  }

  // With zero lines, navigation keys and a huge scroll value must keep both lines at 0. Painting
  // must not read from the stream at all.
  void emptyStreamIsAnEmptyUsableView() {
    THexDump hex;
    hex.show();
    SetClientSize(hex, 700, 300);
    TPatternStream data(0);
    hex.SetStream(&data);
    QCOMPARE(hex.LineCount, int64_t(0));
    for (auto key : {Qt::Key_End, Qt::Key_PageDown, Qt::Key_Down, Qt::Key_Home, Qt::Key_Up})
      QTest::keyClick(&hex, key);
    hex.verticalScrollBar()->setValue(40000);
    QCOMPARE(hex.TopLine, int64_t(0));
    QCOMPARE(hex.CurrentLine, int64_t(0));
    hex.grab();
    QCOMPARE(data.Reads, 0);
  }

  // The thumb at the middle of 1 GiB shows that offset's bytes, reading only
  // the blocks that are drawn.
  void thumbJumpReadsOnlyTheShownBlocks() {
    THexDump hex;
    hex.show();
    SetClientSize(hex, 700, 400);
    // 2^30 bytes at 16 a line is 67,108,864 lines, far more than a scroll bar step per line could
    // cover.
    TPatternStream data(int64_t(1) << 30);
    hex.SetStream(&data);
    hex.CharWidth = 9;
    hex.RecalcLayout();
    QCOMPARE(hex.BytesPerLine, 16);
    hex.grab();
    const int atStart = data.Reads;
    // The first screen is 26 lines, 416 bytes. That may straddle one block boundary, hence one or
    // two reads.
    QVERIFY(atStart >= 1 && atStart <= 2);
    // Value 32768 is expected to land on LineCount / 2, so the bar's value is scaled to lines, not
    // one per line.
    hex.verticalScrollBar()->setValue(32768);
    QCOMPARE(hex.TopLine, hex.LineCount / 2);
    hex.grab();
    QVERIFY(data.Reads - atStart <= 2);
    QCOMPARE(hex.HexText(hex.TopLine), HexOf(hex.TopLine * 16, 16));
    // A single step moves one line, also where one thumb step is many lines.
    const int64_t top = hex.TopLine;
    // A single step still moves one line even though one bar unit spans many lines. A page step
    // moves VisibleLines - 1.
    hex.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(hex.TopLine, top + 1);
    hex.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    QCOMPARE(hex.TopLine, top + 1 - (hex.VisibleLines - 1));
    QTest::keyClick(&hex, Qt::Key_End);
    QCOMPARE(hex.CurrentLine, hex.LineCount - 1);
    // The last line starts at 2^30 - 16 and is full, since 2^30 divides by 16.
    QCOMPARE(hex.HexText(hex.LineCount - 1), HexOf((int64_t(1) << 30) - 16, 16));
  }

  void unreadableBytesShowQuestionMarks() {
    THexDump hex;
    hex.show();
    SetClientSize(hex, 700, 300);
    TPatternStream data(8192);
    data.BadFrom = 2048;
    data.BadTo = 4096;
    hex.SetStream(&data);
    hex.CharWidth = 9;
    hex.RecalcLayout();
    QCOMPARE(hex.HexText(127), HexOf(2032, 16));
    QCOMPARE(hex.HexText(128), QStringLiteral("?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ??"));
    QCOMPARE(hex.HexText(256), HexOf(4096, 16));
  }

  // A sector that cannot be read shows "??" for its bytes only; the sectors
  // around it show the file.
  void unreadableSectorOfAFile() {
    fatimg::VolumeParams params;
    params.totalSectors = 4096;
    params.sectorsPerCluster = 4;
    fatimg::Volume vol(params);
    const auto data = fatimg::PatternBytes(4096, 7);
    vol.AddFile("/F.BIN", data);
    fatfs_test::TMemDrive drive(vol);
    QVERIFY(drive.Open(true));
    const uint32_t first = vol.FirstCluster("/F.BIN");
    // Four sectors a cluster. The third sector of the first cluster is the one that fails; the
    // content range in the existing comment implies 512-byte sectors.
    drive.Failing.insert(vol.ClusterToSector(first) + 2);  // content bytes 1024..1535
    TContentDevice device(drive, first, 4096, 1);
    THexDump hex;
    hex.show();
    SetClientSize(hex, 700, 300);
    hex.SetStream(&device);
    hex.CharWidth = 9;
    hex.RecalcLayout();
    auto hexOf = [&](size_t offset) {
      QString out;
      for (size_t j = 0; j < 16; ++j) out += (j ? " " : "") + QString::asprintf("%02X", data[offset + j]);
      return out;
    };
    QCOMPARE(hex.HexText(1008 / 16), hexOf(1008));
    QVERIFY(hex.HexText(1024 / 16).startsWith("?? ??"));
    QVERIFY(hex.HexText(1520 / 16).endsWith("?? ??"));
    QCOMPARE(hex.HexText(1536 / 16), hexOf(1536));
    QCOMPARE(hex.HexText(4080 / 16), hexOf(4080));
  }

  // Where the volume has no cluster left for the size, the rest is "??"; the
  // last cluster it had stays readable.
  void contentBeyondTheLastClusterIsUnreadable() {
    fatimg::VolumeParams params;
    params.clusterCount = 100;
    fatimg::Volume vol(params);
    const auto data = fatimg::PatternBytes(512, 4);
    fatimg::FileOptions at;
    // Data clusters are numbered from 2, so ClusterCount() + 1 is the highest one. The size field
    // of 1024 asks for a second cluster that does not exist.
    at.clusters = {vol.ClusterCount() + 1};  // the last cluster of the volume
    at.sizeField = 1024;
    vol.AddFile("/TAIL.BIN", data, at);
    fatfs_test::TMemDrive drive(vol);
    QVERIFY(drive.Open(true));
    TContentDevice device(drive, vol.FirstCluster("/TAIL.BIN"), 1024, 1);
    // readable starts as all ones, so the test can see the device clear the flags itself.
    std::vector<uint8_t> buffer(1024), readable(1024, 1);
    // ReadAt returns the 512 bytes it could read, not the 1024 asked for.
    QCOMPARE(device.ReadAt(0, buffer.data(), 1024, readable.data()), 512u);
    QVERIFY(std::equal(data.begin(), data.end(), buffer.begin()));
    QVERIFY(std::all_of(readable.begin(), readable.begin() + 512, [](uint8_t r) { return r == 1; }));
    QVERIFY(std::all_of(readable.begin() + 512, readable.end(), [](uint8_t r) { return r == 0; }));
  }

  // The cases cover plain ASCII, UTF-8 with and without a byte order mark, UTF-16 in both byte
  // orders, code page 936, and high bytes under code page 437. Whenever a mark is present it
  // decides the encoding, whatever code page is passed.
  void textDecoding() {
    const struct {
      QByteArray bytes;
      uint32_t codePage;
      QString text;
    } cases[] = {
        {QByteArray("plain ascii"), 437, QStringLiteral("plain ascii")},
        {QByteArray("\xEF\xBB\xBF\xE4\xBD\xA0\xE5\xA5\xBD"), 437, QString::fromUtf8("你好")},
        {QByteArray("\xE4\xBD\xA0\xE5\xA5\xBD"), 437, QString::fromUtf8("你好")},
        {QByteArray("\xFF\xFE\x60\x4F\x7D\x59", 6), 437, QString::fromUtf8("你好")},
        {QByteArray("\xFE\xFF\x4F\x60\x59\x7D", 6), 437, QString::fromUtf8("你好")},
        {QByteArray("\xC4\xE3\xBA\xC3"), 936, QString::fromUtf8("你好")},  // GBK
        {QByteArray("\x82\x9A"), 437, QString::fromUtf8("éÜ")},
    };
    for (const auto& c : cases) QCOMPARE(DecodeFileText(c.bytes, c.codePage), c.text);
  }

  void previewDecodesAndFails() {
    const QByteArray jpeg = JpegBytes(640, 480);
    QBuffer plain;
    plain.setData(jpeg);
    plain.open(QIODevice::ReadOnly);
    const QImage image = DecodePicture(plain, QSize(200, 200));
    // 640×480 fitted into 200×200 keeps the 4:3 ratio: 200×150.
    QCOMPARE(image.size(), QSize(200, 150));
    QBuffer junk;
    // Three real JPEG header bytes followed by filler: decoding must yield a null image rather
    // than a partial one.
    junk.setData(QByteArray(jpeg.left(3) + QByteArray(5000, '\x11')));
    junk.open(QIODevice::ReadOnly);
    QVERIFY(DecodePicture(junk, QSize(200, 200)).isNull());
    // The extension match ignores case, and a bare "jpg" with no dot is not a picture name.
    QVERIFY(IsPictureName("_MG_1234.JPG") && IsPictureName("a.Png") && !IsPictureName("jpg"));
  }

  // From the main window: the deleted file in the hex and text pages, Escape
  // from both, the preview of a deleted JPEG and of a damaged one.
  void mainWindowViewsDeletedFiles() {
    uitest::TDialogScript script;
    FHost.Boxes.clear();
    auto form = std::make_unique<TMainForm>(QStringList{});
    // Set before show, so activation does not open the welcome dialog.
    form->Activated = true;  // no welcome dialog
    form->show();
    QApplication::setActiveWindow(form.get());
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    // The drive dialog lists only the registered image, so its first row is that volume.
    script.Then([](QDialog& d) {
      auto& dlg = dynamic_cast<TDriveDlg&>(d);
      dlg.ListView1->setCurrentItem(dlg.ListView1->topLevelItem(0));
      return int(QDialog::Accepted);
    });
    form->SelectDrive();
    QVERIFY(form->CurrentDrive);
    auto topNode = [&](const QString& text) -> QTreeWidgetItem* {
      for (int i = 0; i < form->TreeView1->topLevelItemCount(); ++i)
        if (form->TreeView1->topLevelItem(i)->text(0) == text) return form->TreeView1->topLevelItem(i);
      return nullptr;
    };
    // Deleted entries are listed with their first character replaced, so GONE.BIN shows as
    // _ONE.BIN and PHOTO.JPG as _HOTO.JPG.
    QTreeWidgetItem* deleted = topNode("Deleted");
    QVERIFY(deleted);
    form->TreeView1->setCurrentItem(deleted);
    QCOMPARE(form->CurrentNode, deleted);
    // Selection is made through the model. ListClick is then called by hand so the view actions
    // see the new selection.
    auto selectRow = [&](const QString& caption) {
      auto* sel = form->ListDetails->selectionModel();
      sel->clearSelection();
      for (int r = 0; r < form->ListModel->rowCount(); ++r)
        if (form->ListModel->Text(r, 0) == caption)
          sel->select(form->ListModel->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
      form->ListClick();
    };
    selectRow("_ONE.BIN");
    QVERIFY(form->ActViewHex->isEnabled() && form->CtxViewText->isEnabled());

    // The FAT dialog preselects "no FAT (consecutive)" in the deleted view.
    int fatIndex = -1;
    auto acceptFat = [&](QDialog& d) -> int {
      fatIndex = dynamic_cast<TFATSelectDialog&>(d).ComboBoxFAT->currentIndex();
      return QDialog::Accepted;
    };
    // What the viewer showed, taken while it is open.
    struct TSeen {
      QString title;
      QWidget* page = nullptr;
      QWidget* focus = nullptr;
      int64_t size = -1;
      QStringList lines;
      QString text;
      bool closedByEscape = false;
    } seen;
    auto look = [&](Qt::Key key) {
      // `key` is captured by copy because the returned step runs after look() has returned. `seen`
      // is captured by reference, because the test reads it afterwards.
      return [&, key](QDialog& d) -> int {
        auto& viewer = dynamic_cast<TViewerDialog&>(d);
        viewer.show();
        QApplication::processEvents();
        seen.title = viewer.windowTitle();
        seen.page = viewer.PageControl->currentWidget();
        seen.focus = viewer.focusWidget();
        THexDump& hex = *viewer.HexDump1;
        seen.size = hex.DataSize;
        seen.lines.clear();
        if (hex.LineCount > 0)
          for (int64_t line : {int64_t(0), hex.LineCount - 1}) seen.lines << hex.HexText(line);
        // For an empty file, End and a repaint are run to show the empty view stays usable.
        if (hex.LineCount == 0) {
          QTest::keyClick(&hex, Qt::Key_End);
          viewer.grab();
        }
        seen.text = viewer.RichEdit1->toPlainText();
        QTest::keyClick(seen.focus, key);
        // Escape must both hide the dialog and leave a Rejected result.
        seen.closedByEscape = !viewer.isVisible() && viewer.result() == QDialog::Rejected;
        viewer.hide();
        return viewer.result();
      };
    };
    script.Then(acceptFat);
    script.Then(look(Qt::Key_Escape));
    form->ActViewHex->trigger();
    // Both queued steps, the FAT dialog and the viewer, were used up.
    QCOMPARE(script.Answers.size(), size_t(0));
    QCOMPARE(fatIndex, 0);
    QCOMPARE(seen.title, QStringLiteral("View as hex: _ONE.BIN"));
    QCOMPARE(seen.page, form->ViewerDialog->PageHex);
    QCOMPARE(seen.focus, static_cast<QWidget*>(form->ViewerDialog->HexDump1));
    QCOMPARE(seen.size, int64_t(3000));
    {
      const THexDump& hex = *form->ViewerDialog->HexDump1;
      const int perLine = hex.BytesPerLine;
      // Ceiling division gives the last line. At 16 a line, (3000 + 15) / 16 - 1 = 187, holding
      // bytes 2992..2999.
      const int64_t last = (3000 + perLine - 1) / perLine - 1;
      QStringList expected;
      for (int64_t line : {int64_t(0), last}) {
        QString text;
        for (int64_t j = line * perLine; j < std::min<int64_t>(3000, (line + 1) * perLine); ++j)
          text += (j > line * perLine ? " " : "") + QString::asprintf("%02X", FGone[size_t(j)]);
        expected << text;
      }
      QCOMPARE(seen.lines, expected);
    }
    QVERIFY(seen.closedByEscape);
    // Closing the viewer detaches its stream, so the dump shows no data afterwards.
    QCOMPARE(form->ViewerDialog->HexDump1->DataSize, int64_t(0));  // the stream is gone

    form->TreeView1->setCurrentItem(topNode("Root"));
    selectRow("NOTE.TXT");
    fatIndex = -1;
    script.Then(acceptFat);
    script.Then(look(Qt::Key_Escape));
    form->CtxViewText->trigger();
    QCOMPARE(fatIndex, 1);  // a live file follows the volume's FAT
    QCOMPARE(seen.title, QStringLiteral("View as text: NOTE.TXT"));
    QCOMPARE(seen.page, form->ViewerDialog->PageText);
    QCOMPARE(seen.focus, static_cast<QWidget*>(form->ViewerDialog->RichEdit1));
    QCOMPARE(seen.text, QString::fromUtf8("hello 你好\n"));
    QVERIFY(seen.closedByEscape);

    // An empty file opens an empty, usable hex view.
    selectRow("EMPTY.TXT");
    script.Then(acceptFat);
    script.Then(look(Qt::Key_Escape));
    form->ActViewHex->trigger();
    QCOMPARE(seen.size, int64_t(0));
    QVERIFY(seen.lines.isEmpty());
    QVERIFY(seen.closedByEscape);
    QCOMPARE(FHost.Boxes.size(), size_t(0));

    // A text file beyond the limit is refused with an offer of the hex view.
    selectRow("HUGE.LOG");
    // Yes to the box offering the hex view: the viewer then opens on the hex page with the full
    // size field of kTextViewLimit + 1.
    FHost.Answer(TModalResult::Yes);
    script.Then(acceptFat);
    script.Then(look(Qt::Key_Escape));
    form->ActViewText->trigger();
    QCOMPARE(FHost.Boxes.size(), size_t(1));
    QVERIFY(FHost.Boxes[0].Text.find("Show it as a hex dump instead?") != std::string::npos);
    QCOMPARE(seen.title, QStringLiteral("View as hex: HUGE.LOG"));
    QCOMPARE(seen.size, int64_t(kTextViewLimit) + 1);
    FHost.Boxes.clear();
    // With No, the box still appears once but no viewer follows.
    FHost.Answer(TModalResult::No);
    script.Then(acceptFat);
    form->ActViewText->trigger();  // no viewer
    QCOMPARE(FHost.Boxes.size(), size_t(1));

    // The preview: on by default, a deleted JPEG decodes, a damaged one says so.
    QVERIFY(form->ActPicturePreview->isChecked());
    selectRow("WORN.JPG");
    // UpdatePreview is called directly. Its result for WORN.JPG is a null picture and a note
    // naming the file.
    form->UpdatePreview();
    QVERIFY(form->PicturePreview->Picture.isNull());
    QCOMPARE(form->PicturePreview->NoteLabel->text(),
             QString::fromUtf8("WORN.JPG: cannot be shown — the data may be overwritten"));
    selectRow("KEEP.TXT");
    form->UpdatePreview();
    QVERIFY(form->PicturePreview->NoteLabel->text().isEmpty());
    form->TreeView1->setCurrentItem(deleted);
    selectRow("_HOTO.JPG");
    // Waited for, since the decoded picture may arrive after the selection returns.
    QTRY_VERIFY(!form->PicturePreview->Picture.isNull());
    const QImage shown = form->PicturePreview->Picture;
    // The picture may be scaled down but never above the 64×48 source.
    QVERIFY(shown.width() <= 64 && shown.height() <= 48);
    const QRgb mid = shown.pixel(shown.width() / 2, shown.height() / 2);
    QVERIFY(qAbs(qRed(mid) - 200) < 16 && qAbs(qGreen(mid) - 40) < 16);

    // Switched off, it stays off in the next session.
    form->ActPicturePreview->setChecked(false);
    QVERIFY(form->PicturePreview->isHidden());
    // The form is destroyed and the options reset to defaults, then reloaded. The preview being
    // off can only come from what was saved under the temporary config folder.
    form.reset();
    AppOptions() = TOptions();
    AppOptions().LoadFromRegistry();
    QVERIFY(!AppOptions().PicturePreview);
    auto again = std::make_unique<TMainForm>(QStringList{});
    QVERIFY(!again->ActPicturePreview->isChecked());
    QVERIFY(again->PicturePreview->isHidden());
    // No dialog appeared that the script did not expect.
    QCOMPARE(script.Unexpected, 0);
  }
};

QTEST_MAIN(TViewerTest)
#include "test_viewer.moc"
