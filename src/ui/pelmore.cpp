// pelmore [DEBUG] [--win9x] [IMAGE...]: the desktop program. Image files named on
// the command line are added as disks before the first device scan; --win9x reads
// through the emulated Windows 9x drivers for the whole run.
#include <QApplication>
#include <QStringList>

#include "platform/sources.h"
#include "recovery/engine.h"
#include "ui/guihost.h"
#include "ui/mainform.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("pelmore"));
  pelmore::ui::TGuiHost host;
  QStringList arguments = QCoreApplication::arguments().mid(1);
  const bool win9x = arguments.removeAll(QStringLiteral("--win9x")) > 0;
  // The main window reads the settings itself, in the order its start needs.
  const pelmore::TEngineSession engine({&host, win9x, false});
  const bool debug = !arguments.isEmpty() && arguments.front() == QLatin1String("DEBUG");
  std::vector<std::string> errors;
  for (int i = debug ? 1 : 0; i < arguments.size(); ++i) {
    std::string error;
    if (!pelmore::platform::AddImageFile(arguments[i].toStdString(), &error)) errors.push_back(error);
  }

  int result = 0;
  {
    pelmore::ui::TMainForm form(arguments);
    host.SetMainWindow(&form);
    form.show();
    for (const std::string& e : errors)
      host.MessageBox(pelmore::TMsgKind::Error, pelmore::TMsgButtons::OK, e, "pelmore");
    result = app.exec();
    host.SetMainWindow(nullptr);
  }
  return result;
}
