// ui_dialog_shots OUTDIR: screenshots of the options, system information,
// welcome, contact and about dialogs (`import -window root`). Run it under
// xvfb-run; it is not a test.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTabWidget>
#include <cstdio>

#include "shotkit.h"
#include "foundation/host.h"
#include "foundation/options.h"
#include "recovery/engine.h"
#include "ui/aboutdlg.h"
#include "ui/contact.h"
#include "ui/guihost.h"
#include "ui/mainform.h"
#include "ui/optdlg.h"
#include "ui/sysinfo.h"
#include "ui/welcodlg.h"

using namespace pelmore;

namespace {

using shots::Settle;

// ShotWindow shows, raises and activates the dialog, settles 400 ms, grabs it by window id and
// hides it again, so each dialog is captured alone and never covers the next one.
void Shot(QWidget& w, const QString& name) { shots::ShotWindow(w, name); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ui_dialog_shots OUTDIR\n");
    return 64;
  }
  InstallEngine();
  QApplication app(argc, argv);
  shots::SetOutDir(argv[1]);
  ui::TGuiHost host;
  SetHost(&host);
  {
    ui::TMainForm form({});
    // Activated is set as ShowMainForm sets it for a returning user; the welcome dialog is instead
    // captured on its own just below.
    form.Activated = true;
    form.show();
    Settle(300);

    Shot(*form.WelcomeDialog, QStringLiteral("welcome-dialog"));
    // Filled with the current options before any page is shot, so every page shows the values of
    // AppOptions.
    form.OptionsDialog->Fill(AppOptions());
    const char* pages[] = {"options-dialog", "options-files", "options-drive-access", "options-other"};
    // The index picks both the page and its file name, so the names must stay in page order and
    // the count of 4 must match the array.
    for (int i = 0; i < 4; ++i) {
      form.OptionsDialog->PageControl->setCurrentIndex(i);
      Shot(*form.OptionsDialog, QString::fromLatin1(pages[i]));
    }
    const char* info[] = {"system-info", "system-info-software", "system-info-drives"};
    // As above: three pages of the system information dialog, one name each, in page order.
    for (int i = 0; i < 3; ++i) {
      form.DialogSystemInfo->PageControl1->setCurrentIndex(i);
      Shot(*form.DialogSystemInfo, QString::fromLatin1(info[i]));
    }
    Shot(*form.Form3, QStringLiteral("contact-form"));
    Shot(*form.AboutDialog, QStringLiteral("about-dialog"));
  }
  SetHost(nullptr);
  return 0;
}
