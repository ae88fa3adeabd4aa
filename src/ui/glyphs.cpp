/*
 * Paints the program's icons at run time with QPainter on transparent square pixmaps, not from
 * image files. Helper routines draw a folder, a page, a red cross, a magnifying lens and a disk.
 * All their coordinates are fractions of the side s, so one shape serves both 16 and 32 pixels.
 * FolderImage and FolderIcon pick a tree glyph by index, DriveIcon a drive glyph, and ToolIcon a
 * toolbar glyph by TToolGlyph. An unknown folder index gives an empty transparent pixmap, and an
 * unknown drive index gives the plain grey disk.
 */
#include "ui/glyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace pelmore::ui {

namespace {

// The back tab is drawn first in a darker shade, and the front is painted over it. A closed folder
// gets a rectangle over the lower part; an open one gets a lighter slanted lid. The outline pen is
// s/16, which is one pixel at 16 px.
void DrawFolder(QPainter& p, qreal s, bool open, QColor body) {
  const QColor edge = body.darker(160);
  p.setPen(QPen(edge, s / 16.0));
  QPainterPath tab;
  tab.moveTo(s * 0.06, s * 0.25);
  tab.lineTo(s * 0.38, s * 0.25);
  tab.lineTo(s * 0.46, s * 0.34);
  tab.lineTo(s * 0.94, s * 0.34);
  tab.lineTo(s * 0.94, s * 0.86);
  tab.lineTo(s * 0.06, s * 0.86);
  tab.closeSubpath();
  p.setBrush(body.darker(115));
  p.drawPath(tab);
  if (open) {
    QPainterPath lid;
    lid.moveTo(s * 0.18, s * 0.46);
    lid.lineTo(s * 0.99, s * 0.46);
    lid.lineTo(s * 0.84, s * 0.86);
    lid.lineTo(s * 0.03, s * 0.86);
    lid.closeSubpath();
    p.setBrush(body.lighter(115));
    p.drawPath(lid);
  } else {
    p.setBrush(body);
    p.drawRect(QRectF(s * 0.06, s * 0.42, s * 0.88, s * 0.44));
  }
}

// The outline cuts the top-right corner from (0.62, 0.06) to (0.82, 0.26). The two lines draw the
// fold, and three text lines follow at 0.45, 0.59 and 0.73 of s.
void DrawPage(QPainter& p, qreal s, QColor paper) {
  p.setPen(QPen(QColor(90, 90, 90), s / 16.0));
  p.setBrush(paper);
  QPainterPath page;
  page.moveTo(s * 0.2, s * 0.06);
  page.lineTo(s * 0.62, s * 0.06);
  page.lineTo(s * 0.82, s * 0.26);
  page.lineTo(s * 0.82, s * 0.94);
  page.lineTo(s * 0.2, s * 0.94);
  page.closeSubpath();
  p.drawPath(page);
  p.drawLine(QPointF(s * 0.62, s * 0.06), QPointF(s * 0.62, s * 0.26));
  p.drawLine(QPointF(s * 0.62, s * 0.26), QPointF(s * 0.82, s * 0.26));
  p.setPen(QPen(QColor(150, 150, 170), s / 16.0));
  for (int i = 0; i < 3; ++i)
    p.drawLine(QPointF(s * 0.3, s * (0.45 + 0.14 * i)), QPointF(s * 0.72, s * (0.45 + 0.14 * i)));
}

// The thick red X fills the lower-right quarter, from 0.56 s to 0.92 s, so it marks a glyph drawn
// underneath without covering all of it.
void DrawCross(QPainter& p, qreal s) {
  p.setPen(QPen(QColor(200, 30, 30), s / 7.0, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(s * 0.56, s * 0.56), QPointF(s * 0.92, s * 0.92));
  p.drawLine(QPointF(s * 0.92, s * 0.56), QPointF(s * 0.56, s * 0.92));
}

// The handle is drawn before the glass, so the translucent lens covers the handle's inner end. The
// handle runs diagonally from 0.7 r to 1.6 r past the centre (x, y).
void DrawLens(QPainter& p, qreal s, qreal x, qreal y, qreal r) {
  p.setPen(QPen(QColor(40, 40, 40), s / 10.0, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(x + r * 0.7, y + r * 0.7), QPointF(x + r * 1.6, y + r * 1.6));
  p.setPen(QPen(QColor(40, 40, 40), s / 14.0));
  p.setBrush(QColor(200, 230, 255, 220));
  p.drawEllipse(QPointF(x, y), r, r);
}

// A rounded body with a green light near its right end.
void DrawDisk(QPainter& p, qreal s, QColor body) {
  p.setPen(QPen(body.darker(170), s / 16.0));
  p.setBrush(body);
  p.drawRoundedRect(QRectF(s * 0.08, s * 0.3, s * 0.84, s * 0.44), s * 0.08, s * 0.08);
  p.setBrush(QColor(60, 200, 60));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(s * 0.78, s * 0.52), s * 0.06, s * 0.06);
}

}  // namespace

QPixmap FolderImage(int index, int size) {
  QPixmap pm(size, size);
  // QPixmap starts with undefined content, so the fill is needed for a transparent background.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  const QColor yellow(240, 200, 70), grey(185, 185, 185);
  // Indexes 6, 7 and 8 are the grey forms of 0, 1 and 5 with a cross over them.
  switch (index) {
    case 0: DrawFolder(p, s, false, yellow); break;
    case 1: DrawFolder(p, s, true, yellow); break;
    case 2:  // deleted items: a bin
      p.setPen(QPen(QColor(70, 70, 90), s / 16.0));
      p.setBrush(QColor(150, 170, 200));
      p.drawRect(QRectF(s * 0.22, s * 0.3, s * 0.56, s * 0.62));
      p.drawRect(QRectF(s * 0.12, s * 0.18, s * 0.76, s * 0.12));
      for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(s * (0.36 + 0.14 * i), s * 0.4), QPointF(s * (0.36 + 0.14 * i), s * 0.82));
      break;
    case 3:  // lost items: a folder with a question mark
      DrawFolder(p, s, false, QColor(230, 150, 80));
      p.setPen(QColor(60, 20, 0));
      {
        QFont f;
        // The font is half the side but at least 6 pixels, so a 16 px icon gets an 8 px "?".
        f.setPixelSize(qMax(6, int(s * 0.5)));
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(0, s * 0.36, s, s * 0.52), Qt::AlignCenter, QStringLiteral("?"));
      }
      break;
    case 4:  // search results
      DrawFolder(p, s, false, yellow);
      DrawLens(p, s, s * 0.58, s * 0.56, s * 0.2);
      break;
    case 5: DrawPage(p, s, Qt::white); break;
    case 6: DrawFolder(p, s, false, grey); DrawCross(p, s); break;
    case 7: DrawFolder(p, s, true, grey); DrawCross(p, s); break;
    case 8: DrawPage(p, s, QColor(225, 225, 225)); DrawCross(p, s); break;
    default: break;
  }
  return pm;
}

QIcon FolderIcon(int index) {
  QIcon icon;
  // Adding both sizes lets QIcon pick the nearer pixmap instead of scaling a single one.
  icon.addPixmap(FolderImage(index, 16));
  icon.addPixmap(FolderImage(index, 32));
  return icon;
}

// Drive glyphs are drawn only at 16 pixels with absolute coordinates. Index 1 and any index
// without its own case fall to the default grey disk.
QIcon DriveIcon(int index) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = 16;
  switch (index) {
    case 0: DrawDisk(p, s, QColor(120, 160, 220)); break;
    case 2:
      p.setPen(QPen(QColor(90, 90, 90), 1));
      p.setBrush(QColor(220, 220, 235));
      p.drawEllipse(QPointF(8, 8), 7, 7);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(8, 8), 2, 2);
      break;
    case 3:
      DrawDisk(p, s, QColor(170, 170, 170));
      p.setPen(QPen(QColor(40, 90, 160), 1.5));
      p.drawLine(QPointF(8, 11), QPointF(8, 15));
      p.drawLine(QPointF(3, 15), QPointF(13, 15));
      break;
    default: DrawDisk(p, s, QColor(170, 170, 170)); break;
  }
  return QIcon(pm);
}

// The side comes from size, and each case builds its glyph from the shared helpers plus a few
// strokes.
QIcon ToolIcon(TToolGlyph glyph, int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  switch (glyph) {
    case TToolGlyph::OpenDrive:
      DrawDisk(p, s, QColor(150, 150, 160));
      break;
    case TToolGlyph::Save:
      DrawFolder(p, s, true, QColor(240, 200, 70));
      p.setPen(QPen(QColor(30, 140, 40), s / 9.0, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(s * 0.5, s * 0.05), QPointF(s * 0.5, s * 0.42));
      p.drawLine(QPointF(s * 0.36, s * 0.28), QPointF(s * 0.5, s * 0.42));
      p.drawLine(QPointF(s * 0.64, s * 0.28), QPointF(s * 0.5, s * 0.42));
      break;
    case TToolGlyph::Find:
      DrawLens(p, s, s * 0.4, s * 0.4, s * 0.26);
      break;
    case TToolGlyph::FindLost:
      DrawDisk(p, s, QColor(150, 150, 160));
      DrawLens(p, s, s * 0.5, s * 0.42, s * 0.22);
      break;
    case TToolGlyph::Chat:
      p.setPen(QPen(QColor(30, 90, 160), s / 16.0));
      p.setBrush(QColor(120, 180, 240));
      p.drawRoundedRect(QRectF(s * 0.08, s * 0.14, s * 0.84, s * 0.56), s * 0.16, s * 0.16);
      {
        QPainterPath tail;
        tail.moveTo(s * 0.3, s * 0.68);
        tail.lineTo(s * 0.24, s * 0.9);
        tail.lineTo(s * 0.48, s * 0.68);
        // The tail path is left open, and drawPath fills it as if closed, so it joins the bubble's
        // lower edge.
        p.drawPath(tail);
      }
      break;
    case TToolGlyph::Contact:
      p.setPen(QPen(QColor(40, 40, 40), s / 16.0));
      p.setBrush(QColor(250, 220, 170));
      p.drawEllipse(QPointF(s * 0.5, s * 0.32), s * 0.2, s * 0.2);
      p.setBrush(QColor(80, 130, 200));
      // Chord angles are in sixteenths of a degree, so 0 to 180*16 draws the upper half of the
      // ellipse as shoulders below the head.
      p.drawChord(QRectF(s * 0.16, s * 0.56, s * 0.68, s * 0.7), 0, 180 * 16);
      break;
    case TToolGlyph::Parent:
      DrawFolder(p, s, false, QColor(240, 200, 70));
      p.setPen(QPen(QColor(30, 90, 30), s / 9.0, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(s * 0.5, s * 0.8), QPointF(s * 0.5, s * 0.5));
      p.drawLine(QPointF(s * 0.38, s * 0.62), QPointF(s * 0.5, s * 0.5));
      p.drawLine(QPointF(s * 0.62, s * 0.62), QPointF(s * 0.5, s * 0.5));
      break;
    case TToolGlyph::Program:
      DrawFolder(p, s, true, QColor(240, 200, 70));
      DrawLens(p, s, s * 0.56, s * 0.58, s * 0.2);
      break;
  }
  return QIcon(pm);
}

}  // namespace pelmore::ui
