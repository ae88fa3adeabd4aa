// ui_dialog_shots OUTDIR: screenshots of the options, system information,
// welcome, contact and about dialogs (`import -window root`). Run it under
// xvfb-run; it is not a test.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTabWidget>
#include <cstdio>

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

QString g_out;

void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void Shot(QWidget& w, const QString& name) {
  w.show();
  w.raise();
  w.activateWindow();
  Settle(400);
  const QString file = QDir(g_out).filePath(name + ".png");
  // The dialog's own window, frame excluded: clipping shows at its edges.
  const int rc = QProcess::execute(QStringLiteral("import"),
                                   {QStringLiteral("-window"), QString::number(w.winId()), file});
  std::fprintf(stderr, "%s: %s\n", qPrintable(file), rc == 0 ? "written" : "import failed");
  w.hide();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ui_dialog_shots OUTDIR\n");
    return 64;
  }
  InstallEngine();
  QApplication app(argc, argv);
  g_out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(g_out);
  ui::TGuiHost host;
  SetHost(&host);
  {
    ui::TMainForm form({});
    form.Activated = true;
    form.show();
    Settle(300);

    Shot(*form.WelcomeDialog, QStringLiteral("welcome-dialog"));
    form.OptionsDialog->Fill(AppOptions());
    const char* pages[] = {"options-dialog", "options-files", "options-drive-access", "options-other"};
    for (int i = 0; i < 4; ++i) {
      form.OptionsDialog->PageControl->setCurrentIndex(i);
      Shot(*form.OptionsDialog, QString::fromLatin1(pages[i]));
    }
    const char* info[] = {"system-info", "system-info-software", "system-info-drives"};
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
