// What the screenshot tools share: letting the window settle, writing a shot of
// the screen or of one window into the output folder, finding a tree node, and
// opening the demo image as the only disk of a main window.
#pragma once

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QTreeWidget>
#include <QWidget>
#include <cstdio>
#include <string>

#include "platform/sources.h"
#include "ui/guihost.h"
#include "ui/mainform.h"

namespace shots {

inline QString& OutDir() {
  static QString dir;
  return dir;
}

inline void SetOutDir(const char* path) {
  OutDir() = QString::fromLocal8Bit(path);
  QDir().mkpath(OutDir());
}

inline void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// `window` "root" for the whole screen, or a window id (the window's own frame
// excluded: clipping then shows at its edges).
inline void Grab(const QString& name, const QString& window) {
  const QString file = QDir(OutDir()).filePath(name + ".png");
  const int rc = QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), window, file});
  std::fprintf(stderr, "%s: %s\n", qPrintable(file), rc == 0 ? "written" : "import failed");
}

inline void ShotScreen(const QString& name, int settleMs) {
  Settle(settleMs);
  Grab(name, QStringLiteral("root"));
}

inline void ShotWindow(QWidget& w, const QString& name) {
  w.show();
  w.raise();
  w.activateWindow();
  Settle(400);
  Grab(name, QString::number(w.winId()));
  w.hide();
}

inline QTreeWidgetItem* FindChild(QTreeWidgetItem* parent, const QString& text) {
  for (int i = 0; parent && i < parent->childCount(); ++i)
    if (parent->child(i)->text(0) == text) return parent->child(i);
  return nullptr;
}

// The image as the only disk; false after a message on stderr.
inline bool AddOnlyImage(const char* path) {
  pelmore::platform::SetImagesOnly(true);
  std::string error;
  if (pelmore::platform::AddImageFile(path, &error)) return true;
  std::fprintf(stderr, "%s\n", error.c_str());
  return false;
}

// Shows the main window as a returning user sees it (no welcome dialog over the
// shots) and lets it settle.
inline void ShowMainForm(pelmore::ui::TMainForm& form, pelmore::ui::TGuiHost& gui) {
  form.Activated = true;
  gui.SetMainWindow(&form);
  form.show();
  Settle(500);
}

}  // namespace shots
