/*
 * A modeless Qt progress window that stands as the on-screen view of a TStatusDialog logic object.
 * The constructor builds four text lines, a 0–100 progress bar, a time-left label and a Cancel
 * button, then registers itself with the logic. From then on the logic drives it through the Set…
 * methods and ShowDialog/HideDialog. The destructor unregisters it. Cancel, Escape and the close
 * box all call the logic's CancelBtnClick, and the window itself never closes on its own.
 */
#include "ui/statusdlg.h"

#include <QApplication>
#include <algorithm>
#include <QCloseEvent>
#include <QScreen>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelmore::ui {

// With CustomizeWindowHint and only WindowTitleHint, the frame gets a title bar and no system
// buttons on platforms that honour these hints.
TStatusForm::TStatusForm(TStatusDialog& logic, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint), FLogic(logic) {
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  auto* bevel = new QFrame;
  bevel->setFrameShape(QFrame::StyledPanel);
  bevel->setFrameShadow(QFrame::Sunken);
  auto* texts = new QVBoxLayout(bevel);
  for (int i = 0; i < 4; ++i) {
    Label[i] = new QLabel;
    Label[i]->setTextFormat(Qt::PlainText);
    texts->addWidget(Label[i]);
  }
  Label[0]->setWordWrap(true);
  // Keeps room for two wrapped lines plus 4 px, so a long first line wraps without the dialog
  // growing.
  Label[0]->setMinimumHeight(Label[0]->fontMetrics().lineSpacing() * 2 + 4);
  Label[0]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(bevel);
  ProgressBar1 = new QProgressBar;
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setTextVisible(false);
  layout->addWidget(ProgressBar1);
  auto* bottom = new QHBoxLayout;
  Label5 = new QLabel;
  bottom->addWidget(Label5, 1);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"));
  connect(CancelBtn, &QPushButton::clicked, this, [this] { FLogic.CancelBtnClick(); });
  bottom->addWidget(CancelBtn);
  layout->addLayout(bottom);
  setFixedWidth(420);
  // Registration comes last, so every label and the bar exist before the logic can reach them
  // through the view.
  logic.SetView(this);
}

TStatusForm::~TStatusForm() {
  // Clears the view only while it is still this form, so a form registered later is not
  // unregistered.
  if (FLogic.View() == this) FLogic.SetView(nullptr);
}

void TStatusForm::SetCaption(const std::string& caption) {
  setWindowTitle(QString::fromStdString(caption));
}

void TStatusForm::SetLine(int index, const std::string& text) {
  // An index outside 0..3 changes no label, but the bar below is still brought up to date.
  if (index >= 0 && index < 4) Label[index]->setText(QString::fromStdString(text));
  // The texts name the unit being worked on; the bar catches up with them
  // here rather than at its own refresh, so that both show the same place.
  if (FLogic.ProgressVisible() && FLogic.Total > 0) {
    // Done is clamped at Total. For example, Done 3 and Total 8 give 0.375, so the bar is set to
    // 37.5 + 0.5 = 38.
    const double fraction = std::min(1.0, static_cast<double>(FLogic.Done) / FLogic.Total);
    ProgressBar1->setValue(static_cast<int>(fraction * 100 + 0.5));
  }
}

void TStatusForm::SetProgressVisible(bool visible) { ProgressBar1->setVisible(visible); }
void TStatusForm::SetProgressPosition(int position) { ProgressBar1->setValue(position); }
void TStatusForm::SetTimeLeft(const std::string& text) { Label5->setText(QString::fromStdString(text)); }

void TStatusForm::ShowDialog() {
  adjustSize();
  // Centred on the main window (or the screen), as it has no parent.
  const QWidget* anchor = QApplication::activeWindow();
  // Without an active window, or when the active window is this dialog, the last visible
  // QMainWindow found is used.
  if (!anchor || anchor == this)
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->inherits("QMainWindow")) anchor = w;
  // Uses the anchor's frame, or else the primary screen's free area, or else a fixed 1024x768
  // rectangle.
  const QRect area = anchor && anchor != this ? anchor->frameGeometry()
                     : QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                        : QRect(0, 0, 1024, 768);
  // For example, an area centred at (512,384) and a 420x200 dialog put the top-left corner at
  // (302,284).
  move(area.center() - QPoint(width() / 2, height() / 2));
  show();
  raise();
  CancelBtn->setFocus();
}

void TStatusForm::HideDialog() { hide(); }

void TStatusForm::reject() { FLogic.CancelBtnClick(); }

void TStatusForm::closeEvent(QCloseEvent* event) {
  FLogic.CancelBtnClick();
  // Ignoring the event keeps the window open; it disappears only when the logic calls HideDialog.
  event->ignore();
}

}  // namespace pelmore::ui
