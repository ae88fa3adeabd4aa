/*
 * Shows the program's message boxes with Qt, pumps pending events and enables or disables the main
 * window; a scoped filter host can intercept boxes. TGuiHost maps the host's message kinds and
 * button sets onto a QMessageBox and turns the clicked button back into a TModalResult. TBoxFilter
 * saves the host installed when it is built, installs itself, and reinstalls the saved host when
 * it is destroyed. Boxes its filter does not answer go to the saved host.
 */
#include "ui/guihost.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QMessageBox>

namespace pelmore::ui {

TModalResult TGuiHost::MessageBox(TMsgKind kind, TMsgButtons buttons, const std::string& text,
                                  const std::string& caption) {
  // A disabled main window (during a long operation) would disable its boxes too.
  QMessageBox box(FMainWindow && FMainWindow->isVisible() && FMainWindow->isEnabled() ? FMainWindow.data()
                                                                                      : nullptr);
  switch (kind) {
    case TMsgKind::Information: box.setIcon(QMessageBox::Information); break;
    case TMsgKind::Warning: box.setIcon(QMessageBox::Warning); break;
    case TMsgKind::Error: box.setIcon(QMessageBox::Critical); break;
    case TMsgKind::Confirmation: box.setIcon(QMessageBox::Question); break;
  }
  // Multi-line texts separate their parts with carriage returns.
  QString body = QString::fromStdString(text);
  // CR-LF pairs are replaced first so that each pair becomes one newline. Lone CRs are replaced
  // after that; doing it the other way round would turn "a\r\nb" into two newlines.
  body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  box.setText(body);
  // An empty caption falls back to the application name.
  box.setWindowTitle(caption.empty() ? QApplication::applicationName() : QString::fromStdString(caption));
  struct TButton { QMessageBox::StandardButton std; TModalResult result; };
  std::vector<TButton> set;
  QAbstractButton* allButton = nullptr;
  switch (buttons) {
    case TMsgButtons::OK: set = {{QMessageBox::Ok, TModalResult::OK}}; break;
    case TMsgButtons::OKCancel:
      set = {{QMessageBox::Ok, TModalResult::OK}, {QMessageBox::Cancel, TModalResult::Cancel}};
      break;
    case TMsgButtons::YesNo:
      set = {{QMessageBox::Yes, TModalResult::Yes}, {QMessageBox::No, TModalResult::No}};
      break;
    case TMsgButtons::YesNoAll:
      set = {{QMessageBox::Yes, TModalResult::Yes}, {QMessageBox::No, TModalResult::No}};
      // All has no standard counterpart, so it is added as a custom button and is recognised by
      // identity after exec, before the standard buttons are looked up.
      allButton = box.addButton(QStringLiteral("All"), QMessageBox::AcceptRole);
      break;
    case TMsgButtons::AbortRetryIgnore:
      set = {{QMessageBox::Abort, TModalResult::Abort},
             {QMessageBox::Retry, TModalResult::Retry},
             {QMessageBox::Ignore, TModalResult::Ignore}};
      break;
  }
  QMessageBox::StandardButtons mask;
  for (const TButton& b : set) mask |= b.std;
  box.setStandardButtons(mask);
  // The first button of each set is the default: Yes for YesNoAll, Abort for AbortRetryIgnore.
  if (!set.empty()) box.setDefaultButton(set.front().std);
  box.exec();
  if (allButton && box.clickedButton() == allButton) return TModalResult::All;
  // A custom or absent clicked button maps to NoButton, which matches no entry in the set.
  const auto clicked = box.standardButton(box.clickedButton());
  for (const TButton& b : set)
    if (b.std == clicked) return b.result;
  // Closed without a button (Escape on a box without Cancel): the safe answer.
  return SafeAnswer(buttons);
}

void TGuiHost::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TGuiHost::EnableMainWindow(bool enabled) {
  if (FMainWindow) FMainWindow->setEnabled(enabled);
}

// FOuter is whatever host is installed at this moment. The destructor reinstalls it, so nested
// filters unwind properly only when they are destroyed in reverse order of creation.
TBoxFilter::TBoxFilter(TFilter filter) : FOuter(Host()), FFilter(std::move(filter)) { SetHost(this); }

TBoxFilter::~TBoxFilter() { SetHost(&FOuter); }

TModalResult TBoxFilter::MessageBox(TMsgKind kind, TMsgButtons buttons, const std::string& text,
                                    const std::string& caption) {
  // A filter that returns true is expected to set answer; if it does not, None is returned.
  TModalResult answer = TModalResult::None;
  if (FFilter && FFilter(kind, buttons, text, caption, answer)) return answer;
  return FOuter.MessageBox(kind, buttons, text, caption);
}

}  // namespace pelmore::ui
