// Every modal dialog of the program runs through RunModal, so that tests can
// answer a dialog by setting its controls instead of waiting for a user.
#pragma once

#include <QDialog>
#include <functional>

namespace pelmore::ui {

using TModalRunner = std::function<int(QDialog&)>;

// Runs the dialog modally (QDialog::exec) unless a runner is installed.
int RunModal(QDialog& dialog);
// Installs a runner; an empty function restores exec().
void SetModalRunner(TModalRunner runner);

}  // namespace pelmore::ui
