/*
 * Shows the diagnostic log kept by a TDebugBox in a stay-on-top window and keeps the window and
 * the box in step both ways. The constructor replays the box's kept lines, registers the window as
 * the box's listener and applies the box's window state. From then on LineAdded appends each new
 * line, and WindowChanged pulls caption, size, place and visibility from the box. In the other
 * direction, user resizes are written back to the box, and closing only hides the window and tells
 * the box. The list holds at most twice the box's kept line count and can be copied or saved as
 * UTF-8 text.
 */
#include "ui/debugwin.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <cctype>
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
  // Lines can be selected, copied (Ctrl+C, the context menu) and saved.
  ListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Each action below is added to the list and shown in its context menu; the widget shortcut
  // context makes the copy, select-all and save keys act only while the list has the focus.
  ListBox->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* copy = new QAction(QStringLiteral("&Copy"), ListBox);
  copy->setShortcut(QKeySequence::Copy);
  copy->setShortcutContext(Qt::WidgetShortcut);
  connect(copy, &QAction::triggered, this, [this] { CopySelection(); });
  auto* all = new QAction(QStringLiteral("Select &all"), ListBox);
  all->setShortcut(QKeySequence::SelectAll);
  all->setShortcutContext(Qt::WidgetShortcut);
  connect(all, &QAction::triggered, ListBox, &QListWidget::selectAll);
  auto* save = new QAction(QStringLiteral("&Save to file..."), ListBox);
  save->setShortcut(QKeySequence::Save);
  save->setShortcutContext(Qt::WidgetShortcut);
  connect(save, &QAction::triggered, this, [this] { SaveClick(); });
  ListBox->addActions({copy, all, save});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ListBox);
  // The box is told the screen size before its window state is applied at the end of the
  // constructor.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    box.SetScreenSize(screen->geometry().width(), screen->geometry().height());
  // Lines logged before the window existed are replayed first, then the listener is registered, so
  // later lines arrive through LineAdded.
  for (const std::string& line : box.Lines()) Append(line);
  box.AddListener(this);
  WindowChanged();
}

// The box holds this window as a listener; it is removed here so the box no longer calls a
// destroyed window.
TDebugWindow::~TDebugWindow() { FBox.RemoveListener(this); }

QString TDebugWindow::ShownText(const std::string& line) {
  // A hex dump row ("0010h : ...") shows one character per byte: the bytes of
  // its text part that are no plain ASCII print as dots. Other lines are UTF-8
  // (names may be Chinese); what does not decode prints as a dot too.
  const bool hexRow = line.size() >= 5 && std::isxdigit(static_cast<unsigned char>(line[0])) &&
                      std::isxdigit(static_cast<unsigned char>(line[1])) &&
                      std::isxdigit(static_cast<unsigned char>(line[2])) &&
                      std::isxdigit(static_cast<unsigned char>(line[3])) && line[4] == 'h';
  // Trailing CR and LF are stripped so they do not show as dots.
  std::string body = line;
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
  QString shown;
  if (hexRow) {
    shown.reserve(static_cast<qsizetype>(body.size()));
    for (const char ch : body) {
      const auto b = static_cast<unsigned char>(ch);
      // Example: the byte 0x41 prints as 'A', while 0x0A and 0xC3 both print as '.'; every byte
      // gives exactly one character, so the columns of a hex dump stay aligned.
      shown += (b < 0x20 || b >= 0x7F) ? QLatin1Char('.') : QLatin1Char(static_cast<char>(b));
    }
    return shown;
  }
  shown = QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size()));
  for (QChar& c : shown)
    if (c.unicode() < 32 || c == QChar::ReplacementCharacter) c = QLatin1Char('.');
  return shown;
}

void TDebugWindow::Append(const std::string& line) {
  ListBox->addItem(ShownText(line));
  // Bounded as the log itself is.
  if (ListBox->count() > static_cast<int>(2 * TDebugBox::kKeptLines)) {
    for (int i = 0; i < static_cast<int>(TDebugBox::kKeptLines); ++i) delete ListBox->takeItem(0);
  }
}

QString TDebugWindow::Text(bool selectedOnly) const {
  QStringList lines;
  for (int i = 0; i < ListBox->count(); ++i)
    if (!selectedOnly || ListBox->item(i)->isSelected()) lines << ListBox->item(i)->text();
  return lines.join(QLatin1Char('\n'));
}

void TDebugWindow::CopySelection() {
  const bool any = !ListBox->selectedItems().isEmpty();
  // With nothing selected, Text(false) gives every line.
  QGuiApplication::clipboard()->setText(Text(any));
}

bool TDebugWindow::SaveToFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
  // Lines are joined with '\n' and one more is added after the last; the Text mode lets the
  // platform translate line ends.
  const QByteArray bytes = (Text(false) + QLatin1Char('\n')).toUtf8();
  // True only when every byte was written and the flush succeeded; an open failure has already
  // returned false before anything is written.
  return file.write(bytes) == bytes.size() && file.flush();
}

void TDebugWindow::SaveClick() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the log"),
                                                    QStringLiteral("pelmore-log.txt"),
                                                    QStringLiteral("Text files (*.txt);;All files (*)"));
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  if (!SaveToFile(path))
    QMessageBox::warning(this, windowTitle(), QStringLiteral("Could not write %1").arg(path));
}

void TDebugWindow::PlaceBesideOwner() {
  // Beside the main window when the screen has room, else at the screen's edge
  // below the main window's toolbar: never over the toolbar's buttons.
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  // Nothing moves when there is no visible owner window or no screen to place against.
  if (!owner || !owner->isVisible() || !screen) return;
  const QRect area = screen->availableGeometry();
  const QRect main = owner->frameGeometry();
  const int w = frameGeometry().width(), h = frameGeometry().height();
  // Example: available right edge 1919, main window right edge 1200, log window 600 wide: 719 ≥
  // 600, so the window goes to x 1201, its top aligned with the main window's but never above the
  // available area.
  if (area.right() - main.right() >= w) {
    move(main.right() + 1, std::max(area.top(), main.top()));
  } else if (main.left() - area.left() >= w) {
    move(main.left() - w, std::max(area.top(), main.top()));
  } else {
    const int below = owner->mapToGlobal(QPoint(0, 0)).y() + 64 + 4;  // under the toolbar
    // The top is clamped so the whole window stays on the available area, even when the spot below
    // the toolbar would push it past the bottom.
    move(area.right() - w + 1, std::min(std::max(area.top(), below), std::max(area.top(), area.bottom() - h)));
  }
}

void TDebugWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // This placement runs on every show and overrides the position WindowChanged applied from the
  // box.
  PlaceBesideOwner();
}

void TDebugWindow::LineAdded(const std::string& line) {
  Append(line);
  // Selecting and scrolling to the last row keeps the newest line in view.
  ListBox->setCurrentRow(ListBox->count() - 1);
  ListBox->scrollToBottom();
}

void TDebugWindow::WindowChanged() {
  // FApplying stops resizeEvent from writing the box's own size back to it while that size is
  // being applied.
  FApplying = true;
  setWindowTitle(QString::fromStdString(FBox.Caption()));
  resize(FBox.WindowWidth(), FBox.WindowHeight());
  move(FBox.WindowLeft(), FBox.WindowTop());
  // Showing fires showEvent, so the window is then placed beside the owner rather than at the
  // stored position.
  if (FBox.WindowShown() && !isVisible()) show();
  if (!FBox.WindowShown() && isVisible()) hide();
  FApplying = false;
}

void TDebugWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only resizes of a visible window made outside WindowChanged are stored.
  if (!FApplying && isVisible()) FBox.SetWindowSize(width(), height());
}

void TDebugWindow::closeEvent(QCloseEvent* event) {
  // The close is refused so the window and its list survive; the window is hidden and the box
  // records the closed state.
  event->ignore();
  hide();
  FBox.WindowClosed();
}

}  // namespace pelmore::ui
