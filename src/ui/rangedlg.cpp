/*
 * A Qt dialog that shows a TRangeDialog's state and passes user input to it. Slider moves and
 * Apply call into the logic, and then Sync copies all of its state back into the controls; typed
 * edits are forwarded without a Sync. FDialog is set only while RunModal runs, and every handler
 * checks it, so signals at other times do nothing.
 */
#include "ui/rangedlg.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "ui/modal.h"

namespace pelmore::ui {

namespace {
// Both sliders run from 0 to kTrackMax, with a tick every 5 steps.
QSlider* MakeTrackBar() {
  auto* s = new QSlider(Qt::Horizontal);
  s->setRange(0, TRangeDialog::kTrackMax);
  s->setTickPosition(QSlider::TicksBelow);
  s->setTickInterval(5);
  return s;
}
}  // namespace

TRangeForm::TRangeForm(QWidget* parent) : QDialog(parent) {
  auto* layout = new QVBoxLayout(this);
  GroupBox1 = new QGroupBox;
  GroupBox2 = new QGroupBox;
  TrackBarStart = MakeTrackBar();
  TrackBarEnd = MakeTrackBar();
  EditStart = new QLineEdit;
  EditEnd = new QLineEdit;
  // Both rows are built alike: the slider stretches and the edit is fixed at 110 pixels.
  for (auto [box, bar, edit] : {std::tuple{GroupBox1, TrackBarStart, EditStart},
                                std::tuple{GroupBox2, TrackBarEnd, EditEnd}}) {
    auto* row = new QHBoxLayout(box);
    row->addWidget(bar, 1);
    edit->setFixedWidth(110);
    row->addWidget(edit);
    layout->addWidget(box);
  }
  auto* sizeRow = new QHBoxLayout;
  sizeRow->addWidget(new QLabel(QStringLiteral("Size to scan:")));
  LabelSize = new QLabel;
  sizeRow->addWidget(LabelSize, 1);
  layout->addLayout(sizeRow);
  auto* buttons = new QDialogButtonBox;
  auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  auto* apply = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::ApplyRole);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Runs the logic's apply, then refreshes every control from whatever it changed.
  connect(apply, &QPushButton::clicked, this, [this] {
    if (!FDialog) return;
    FDialog->ApplyClick();
    Sync();
  });
  // The logic takes the new position first, so Sync shows the edit texts and size it derives from
  // it.
  connect(TrackBarStart, &QSlider::valueChanged, this, [this](int v) {
    if (!FDialog) return;
    FDialog->SetStartPosition(v);
    Sync();
  });
  connect(TrackBarEnd, &QSlider::valueChanged, this, [this](int v) {
    if (!FDialog) return;
    FDialog->SetEndPosition(v);
    Sync();
  });
  // textEdited fires only on user typing, not on setText, so Sync's writes are not sent back to
  // the logic.
  connect(EditStart, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (FDialog) FDialog->SetEditStart(t.toStdString());
  });
  connect(EditEnd, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (FDialog) FDialog->SetEditEnd(t.toStdString());
  });
  setMinimumWidth(420);
}

// Slider signals are blocked while their values are set, so setValue does not call back into
// SetStartPosition or SetEndPosition. Edits are rewritten only when their text differs, so an
// unchanged edit is left as it is.
void TRangeForm::Sync() {
  if (!FDialog) return;
  const QSignalBlocker b1(TrackBarStart), b2(TrackBarEnd);
  setWindowTitle(QString::fromStdString(FDialog->Caption()));
  GroupBox1->setTitle(QString::fromStdString(FDialog->GroupBox1Caption()));
  GroupBox2->setTitle(QString::fromStdString(FDialog->GroupBox2Caption()));
  TrackBarStart->setValue(FDialog->StartPosition());
  TrackBarEnd->setValue(FDialog->EndPosition());
  const QString s = QString::fromStdString(FDialog->EditStart());
  const QString e = QString::fromStdString(FDialog->EditEnd());
  if (EditStart->text() != s) EditStart->setText(s);
  if (EditEnd->text() != e) EditEnd->setText(e);
  LabelSize->setText(QString::fromStdString(FDialog->LabelSize()));
}

// FDialog is set before the first Sync and cleared after the modal loop. Any result other than
// Accepted maps to Cancel.
TModalResult TRangeForm::RunModal(TRangeDialog& dialog) {
  FDialog = &dialog;
  Sync();
  const int result = ui::RunModal(*this);
  FDialog = nullptr;
  return result == QDialog::Accepted ? TModalResult::OK : TModalResult::Cancel;
}

}  // namespace pelmore::ui
