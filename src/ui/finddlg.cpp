/*
 * Implements the non-modal find dialog that a search drives through its port interface.
 * WaitForStart resets all state and processes events until Start or cancel. The search then feeds
 * AddHit and SetScanning, which only buffer text and redraw through Flush at most every 50 ms.
 * Finish draws whatever is left and hides the dialog. FCancelled is set by the end button, by
 * Escape or close through reject, or by the window being hidden, and the search polls it through
 * Cancelled.
 */
#include "ui/finddlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "foundation/host.h"

namespace pelmore::ui {

TFindDialog::TFindDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("搜索"));
  setModal(false);
  auto* grid = new QGridLayout(this);
  EditName = new QLineEdit;
  LabelScanning = new QLabel;
  LabelHits = new QLabel;
  ListBoxFound = new QListWidget;
  LabelScanning->setTextFormat(Qt::PlainText);
  grid->addWidget(new QLabel(QStringLiteral("名字")), 0, 0);
  grid->addWidget(EditName, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("提示")), 1, 0);
  grid->addWidget(new QLabel(QStringLiteral("可以使用类似*.txt这样搜索所有txt文件")), 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("扫描")), 2, 0);
  grid->addWidget(LabelScanning, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("备注")), 3, 0);
  grid->addWidget(LabelHits, 3, 1);
  grid->addWidget(new QLabel(QStringLiteral("发现")), 4, 0, Qt::AlignTop);
  ListBoxFound->setUniformItemSizes(true);  // thousands of hits: no per-item layout
  // The height is five rows plus 12 pixels of frame, matching Flush, which keeps the newest five
  // hits in view.
  ListBoxFound->setFixedHeight(ListBoxFound->fontMetrics().height() * 5 + 12);
  grid->addWidget(ListBoxFound, 4, 1);
  ButtonStart = new QPushButton(QStringLiteral("&开始"));
  ButtonCancel = new QPushButton(QStringLiteral("结束"));
  ButtonStart->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ButtonStart);
  buttons->addWidget(ButtonCancel);
  grid->addLayout(buttons, 5, 0, 1, 2);
  connect(ButtonStart, &QPushButton::clicked, this, [this] { ButtonStartClick(); });
  connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
  setFixedWidth(380);
}

void TFindDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  EditName->setFocus();
}

bool TFindDialog::WaitForStart() {
  FCancelled = false;
  Started = false;
  ButtonStart->setEnabled(true);
  EditName->setEnabled(true);
  EditName->setStyleSheet(QString());
  LabelScanning->clear();
  LabelHits->clear();
  ListBoxFound->clear();
  FPendingHits.clear();
  FScanning.clear();
  FHitCount = 0;
  // Starting the timer here makes hits that arrive within 50 ms of the start wait in the buffer
  // instead of being drawn one by one.
  FLastDraw.start();
  show();
  raise();
  activateWindow();
  while (!FCancelled && !Started) {
    Host().ProcessMessages();
    // A hidden window with no Start counts as cancelled, so the loop cannot wait on an invisible
    // dialog forever.
    if (!isVisible() && !Started) FCancelled = true;  // closed some other way
    // Sleep until the user does something rather than spin.
    if (!FCancelled && !Started) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  // The dialog hides only on cancel; after Start it stays up to show progress until Finish.
  if (FCancelled) hide();
  return Started;
}

void TFindDialog::ButtonStartClick() {
  EditName->setEnabled(false);
  EditName->setStyleSheet(QStringLiteral("background: palette(midlight);"));
  ButtonStart->setEnabled(false);
  ButtonCancel->setFocus();
  // The pattern is taken once, at start. The edit is disabled, so the text shown always matches
  // what is being searched.
  FPattern = PrepareFindPattern(EditName->text().toStdString());
  Started = true;
}

// The hits and the folder being searched are drawn a few times a second, not
// once per entry: drawing each of thousands of hits cost far more than finding it.
void TFindDialog::AddHit(const std::string& name) {
  FPendingHits.append(QString::fromStdString(name));
  ++FHitCount;
  FlushDue();
}

void TFindDialog::SetScanning(const std::string& path) {
  FScanning = QString::fromStdString(path);
  FlushDue();
}

void TFindDialog::FlushDue() {
  // Hits at 10 ms and 40 ms after the last draw are only buffered, and a hit at 60 ms draws all
  // three at once. A timer that was never started draws at once.
  if (FLastDraw.isValid() && FLastDraw.elapsed() < 50) return;
  Flush();
}

void TFindDialog::Flush() {
  FLastDraw.start();
  // The folder label is updated even when no hits are waiting, so progress shows while nothing
  // matches.
  if (LabelScanning->text() != FScanning) LabelScanning->setText(FScanning);
  if (FPendingHits.isEmpty()) return;
  ListBoxFound->addItems(FPendingHits);
  FPendingHits.clear();
  const int count = ListBoxFound->count();
  // Putting item count-5 at the top leaves the newest five visible. With 12 hits, item 7 goes to
  // the top and items 7 to 11 show.
  if (count > 5) ListBoxFound->scrollToItem(ListBoxFound->item(count - 5), QAbstractItemView::PositionAtTop);
  LabelHits->setText(QString::number(count));
}

void TFindDialog::Finish() {
  // Flushing before hiding keeps the hits buffered during the last 50 ms from being left out of
  // the list.
  Flush();
  hide();
}

}  // namespace pelmore::ui
