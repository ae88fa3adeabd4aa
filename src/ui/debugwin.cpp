#include "ui/debugwin.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QVBoxLayout>

namespace pelmore::ui {

TDebugWindow::TDebugWindow(TDebugBox& box, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      FBox(box) {
  ListBox = new QListWidget;
  QFont font(QStringLiteral("Monospace"));
  font.setStyleHint(QFont::TypeWriter);
  font.setPointSize(7);
  ListBox->setFont(font);
  ListBox->setUniformItemSizes(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ListBox);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    box.SetScreenSize(screen->geometry().width(), screen->geometry().height());
  for (const std::string& line : box.Lines()) Append(line);
  box.AddListener(this);
  WindowChanged();
}

TDebugWindow::~TDebugWindow() { FBox.RemoveListener(this); }

void TDebugWindow::Append(const std::string& line) {
  // Hex dump lines end in a line feed and may carry control bytes: one row
  // each, control characters shown as dots.
  QString shown = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
  while (shown.endsWith(QLatin1Char('\n')) || shown.endsWith(QLatin1Char('\r'))) shown.chop(1);
  for (QChar& c : shown)
    if (c.unicode() < 32) c = QLatin1Char('.');
  ListBox->addItem(shown);
}

void TDebugWindow::LineAdded(const std::string& line) {
  Append(line);
  ListBox->setCurrentRow(ListBox->count() - 1);
  ListBox->scrollToBottom();
}

void TDebugWindow::WindowChanged() {
  FApplying = true;
  setWindowTitle(QString::fromStdString(FBox.Caption()));
  resize(FBox.WindowWidth(), FBox.WindowHeight());
  move(FBox.WindowLeft(), FBox.WindowTop());
  if (FBox.WindowShown() && !isVisible()) show();
  if (!FBox.WindowShown() && isVisible()) hide();
  FApplying = false;
}

void TDebugWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!FApplying && isVisible()) FBox.SetWindowSize(width(), height());
}

void TDebugWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  hide();
  FBox.WindowClosed();
}

}  // namespace pelmore::ui
