#include "ui/modal.h"

#include <QWidget>

namespace pelmore::ui {

namespace {
TModalRunner& Runner() {
  static TModalRunner runner;
  return runner;
}
}  // namespace

int RunModal(QDialog& dialog) {
  if (Runner()) {
    // The form prepares itself on show, as it would for a user.
    dialog.show();
    const int result = Runner()(dialog);
    dialog.hide();
    dialog.setResult(result);
    if (QWidget* owner = dialog.parentWidget()) owner->window()->activateWindow();
    return result;
  }
  return dialog.exec();
}

void SetModalRunner(TModalRunner runner) { Runner() = std::move(runner); }

}  // namespace pelmore::ui
