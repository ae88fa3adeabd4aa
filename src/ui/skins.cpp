/*
 * Holds the built-in skins' names and colours, and turns a skin's colours into a Qt style sheet.
 * SkinStyleSheet finds a palette by exact name and fills a template with its colours and a derived
 * disabled colour. SkinForDigit and SkinForTick map a digit, or a digit taken from a tick count,
 * to a skin name. A name from ByDigit finds its palette only if it is spelled identically in
 * Palettes, since lookups compare whole strings.
 */
#include "ui/skins.h"

#include <QColor>
#include <string>

namespace pelmore::ui {

// SkinCount sizes both this list and Palettes.
const char* const SkinNames[SkinCount] = {
    "BlueIce (internal)",  "WMP11 (internal)",         "Acryl (internal)",
    "Beijing (internal)",  "BlueGauze (internal)",     "Desert (internal)",
    "Golden (internal)",   "Office12Style (internal)", "MacOS (internal)",
    "TheFrog (internal)",  "Office2007 Black (internal)"};

namespace {

// The tenth entry ("TheFrog") has no digit: it is never chosen at start.
const char* const ByDigit[10] = {
    "Acryl (internal)",  "Beijing (internal)", "BlueGauze (internal)",
    "BlueIce (internal)", "Desert (internal)", "Golden (internal)",
    "MacOS (internal)",  "Office12Style (internal)", "WMP11 (internal)",
    "Office2007 Black (internal)"};

// Each field is a colour string that fills one placeholder of the style-sheet template.
struct TPalette {
  const char* name;
  const char* window;   // dialog and panel background
  const char* base;     // list and edit background
  const char* text;
  const char* accent;   // selection, progress chunk
  const char* btnTop;   // button gradient
  const char* btnBottom;
  const char* border;
  const char* hiText;   // text on accent
};

// Palettes are found by name, not by position.
const TPalette Palettes[SkinCount] = {
    {"BlueIce (internal)", "#e4eef8", "#ffffff", "#0f2340", "#5b9bd5", "#f4f9ff", "#c9def2", "#8fb1d6", "#ffffff"},
    {"WMP11 (internal)", "#2b2f36", "#1d2026", "#e8ecf2", "#3e8ed0", "#4a505a", "#23272e", "#101215", "#ffffff"},
    {"Acryl (internal)", "#ececec", "#fbfbfb", "#202020", "#6f8fb8", "#ffffff", "#d8d8d8", "#a3a3a3", "#ffffff"},
    {"Beijing (internal)", "#f4e6d2", "#fffaf2", "#3a1a0a", "#b8322a", "#fff3e0", "#e7c9a0", "#a6703c", "#ffffff"},
    {"BlueGauze (internal)", "#dfe8f3", "#f8fbff", "#1c2b40", "#4a78b0", "#f2f7fd", "#bfd2ea", "#7d9cc4", "#ffffff"},
    {"Desert (internal)", "#efe3c8", "#fbf6ea", "#3b2e16", "#c08a3e", "#fbf1dc", "#dcc596", "#a88a50", "#ffffff"},
    {"Golden (internal)", "#f3ead0", "#fffcf0", "#332800", "#c9a227", "#fff8dc", "#e6d28a", "#a88f2a", "#000000"},
    {"Office12Style (internal)", "#d5e3f4", "#ffffff", "#15283d", "#f7c85a", "#eaf2fc", "#bcd3ee", "#8aaad0", "#000000"},
    {"MacOS (internal)", "#e8e8e8", "#ffffff", "#111111", "#3875d7", "#fdfdfd", "#dadada", "#9c9c9c", "#ffffff"},
    {"TheFrog (internal)", "#dcefd8", "#f7fff5", "#16301a", "#3f9a3a", "#effaec", "#bfe0b8", "#7ab070", "#ffffff"},
    {"Office2007 Black (internal)", "#45484d", "#2f3136", "#f0f0f0", "#f0a030", "#5d6168", "#3a3d42", "#1c1d20", "#000000"},
};

// Placeholders %1 to %8 take, in order, window, base, text, accent, btnTop, btnBottom, border and
// hiText. The eight-argument arg fills exactly those, leaving %9 for the second arg, the disabled
// colour.
QString Build(const TPalette& p) {
  QString s = QStringLiteral(
      "QWidget { background: %1; color: %3; }"
      "QTreeView, QListView, QTableView, QLineEdit, QComboBox, QListWidget, QTextEdit, QPlainTextEdit {"
      " background: %2; color: %3; border: 1px solid %7; selection-background-color: %4;"
      " selection-color: %8; }"
      "QHeaderView::section { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 %5, stop:1 %6);"
      " color: %3; border: 1px solid %7; padding: 2px 4px; }"
      "QPushButton, QToolButton { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 %5, stop:1 %6);"
      " color: %3; border: 1px solid %7; border-radius: 3px; padding: 3px 8px; }"
      "QToolButton { padding: 2px; }"
      "QPushButton:hover, QToolButton:hover { border: 1px solid %4; }"
      "QPushButton:pressed, QToolButton:pressed { background: %6; }"
      "QPushButton:disabled, QToolButton:disabled, QLabel:disabled, QCheckBox:disabled, QComboBox:disabled { color: %9; }"
      "QPushButton:default { border: 2px solid %4; }"
      "QProgressBar { border: 1px solid %7; background: %2; text-align: center; color: %3; }"
      "QProgressBar::chunk { background: %4; }"
      "QMenu { background: %2; border: 1px solid %7; }"
      "QMenu::item:selected { background: %4; color: %8; }"
      "QMenu::item:disabled, QMenu::item:disabled:selected { color: %9; background: transparent; }"
      "QLineEdit:disabled, QTreeView:disabled, QListView:disabled, QListWidget:disabled,"
      " QRadioButton:disabled, QGroupBox:disabled, QTabBar::tab:disabled, QHeaderView::section:disabled { color: %9; }"
      "QPushButton:disabled, QToolButton:disabled { border: 1px solid %9; }"
      "QTabBar::tab { background: %6; border: 1px solid %7; padding: 4px 10px; }"
      "QTabBar::tab:selected { background: %5; }"
      "QGroupBox { border: 1px solid %7; margin-top: 8px; padding-top: 6px; }"
      "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }"
      "QFrame#Toolbar { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 %5, stop:1 %6);"
      " border: 1px solid %7; }"
      "QFrame#Toolbar QToolButton { background: transparent; border: 1px solid transparent; }"
      "QFrame#Toolbar QToolButton:hover { border: 1px solid %4; }"
      "QLabel#PaneTitle, QLabel#StatusPanel { border: 1px solid %7; padding: 1px 4px; }"
      "QSplitter::handle { background: %6; }"
      "QDialog { border: 1px solid %7; }");
  // Disabled texts halfway between the text and the background: readable on
  // light and dark skins alike.
  const QColor text(p.text), window(p.window);
  // A per-channel integer mean. Example: black text on a white window gives (0+255)/2 = 127 in
  // each channel.
  const QColor disabled((text.red() + window.red()) / 2, (text.green() + window.green()) / 2,
                        (text.blue() + window.blue()) / 2);
  // name() gives the colour in #rrggbb form.
  return s.arg(p.window, p.base, p.text, p.accent, p.btnTop, p.btnBottom, p.border, p.hiText)
      .arg(disabled.name());
}

}  // namespace

QString SkinForDigit(int digit) {
  // Digits outside 0 to 9 fall back to 0, the first entry.
  if (digit < 0 || digit > 9) digit = 0;
  return QString::fromLatin1(ByDigit[digit]);
}

QString SkinForTick(uint32_t tick) {
  const std::string text = std::to_string(tick);
  // Takes the tens digit of the decimal tick; a one-digit tick uses its only digit. Example: 12345
  // gives '4', and 7 gives '7'.
  const char c = text.size() >= 2 ? text[text.size() - 2] : text[0];
  return SkinForDigit(c - '0');
}

// A linear, case-sensitive search; an unknown name gives an empty string.
QString SkinStyleSheet(const QString& name) {
  for (const TPalette& p : Palettes)
    if (name == QLatin1String(p.name)) return Build(p);
  return {};
}

}  // namespace pelmore::ui
