/*
 * Builds the About box as a fixed-size dialog with a sunken panel of plain-text lines and two link
 * labels, and holds the module's link opener. A single event filter watches both links and the
 * panel: hovering colours a link blue while movement over the panel resets both to navy, a
 * left-button release opens a link through OpenLink, and a context menu on either offers Copy link
 * for the label it was opened on. Clicks on the form's background, keys that reach the form and
 * Escape all close it by accepting.
 */
#include "ui/aboutdlg.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/options.h"
#include "ui/glyphs.h"
#include "ui/modal.h"

namespace pelmore::ui {

namespace {
// A function-local static shared by OpenLink and SetLinkOpener; it stays empty until an opener is
// installed.
std::function<void(const QUrl&)>& Opener() {
  static std::function<void(const QUrl&)> opener;
  return opener;
}
}  // namespace

// An installed opener replaces the desktop handler entirely.
void OpenLink(const QUrl& url) {
  if (Opener())
    Opener()(url);
  else
    QDesktopServices::openUrl(url);
}

void SetLinkOpener(std::function<void(const QUrl&)> opener) { Opener() = std::move(opener); }

// Puts the vendor's chat host option and qq into a fixed message-request address; neither value is
// checked.
QUrl ChatLink(const std::string& qq) {
  return QUrl(QStringLiteral("http://%1/msgrd?v=3&uin=%2&site=qq&menu=yes")
                  .arg(QString::fromStdString(AppOptions().Vendor.ChatHost), QString::fromStdString(qq)));
}

TAboutDialog::TAboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About"));
  auto* icon = new QLabel;
  icon->setPixmap(ToolIcon(TToolGlyph::Program, 32).pixmap(32, 32));
  icon->setFixedSize(32, 32);
  ProductName = new QLabel(QStringLiteral("Tarnwick"));
  QFont big = ProductName->font();
  big.setPixelSize(24);
  ProductName->setFont(big);

  Panel1 = new QFrame;
  Panel1->setFrameShape(QFrame::Panel);
  Panel1->setFrameShadow(QFrame::Sunken);
  Panel1->setMouseTracking(true);
  auto* panel = new QVBoxLayout(Panel1);
  panel->setSpacing(4);
  // Plain texts let mouse events through, so hovering and clicks over them reach the panel's
  // filter instead.
  auto text = [](const QString& t) {
    auto* l = new QLabel(t);
    l->setTextFormat(Qt::PlainText);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
  };
  panel->addWidget(text(QStringLiteral("Undelete and data recovery tool")));
  auto* version = new QHBoxLayout;
  version->addWidget(text(QStringLiteral("Version: 1.8 Beta 3")));
  auto* report = text(QStringLiteral("Please report bugs!"));
  report->setStyleSheet(QStringLiteral("color: navy;"));
  version->addWidget(report);
  version->addStretch(1);
  panel->addLayout(version);
  // The maker's details: lines separated by carriage returns.
  QString maker = QString::fromStdString(AppOptions().Vendor.MakerDetails);
  // CRLF first, then any lone CR; the other order would turn each CRLF into two line breaks.
  maker.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  maker.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  panel->addWidget(text(maker));
  panel->addWidget(text(QString()));
  panel->addWidget(text(QStringLiteral("For updates visit:")));
  LabelLink1 = new QLabel(QString::fromStdString(AppOptions().Vendor.ProductPage1));
  LabelLink2 = new QLabel(QString::fromStdString(AppOptions().Vendor.ProductPage2));
  // Both links share one setup, and their events go to eventFilter, which handles hovering, clicks
  // and the context menu.
  for (QLabel* l : {LabelLink1, LabelLink2}) {
    l->setTextFormat(Qt::PlainText);
    l->setCursor(Qt::PointingHandCursor);
    l->setMouseTracking(true);
    l->setContextMenuPolicy(Qt::DefaultContextMenu);
    l->installEventFilter(this);
    SetLinkColor(l, "navy");
    panel->addWidget(l);
  }
  panel->addWidget(text(QStringLiteral("Thanks to the people who tested Tarnwick!")));
  panel->addStretch(1);
  // The panel's own events reset the links to navy and swallow its clicks.
  Panel1->installEventFilter(this);

  PopupMenu1 = new QMenu(this);
  CopyLink = PopupMenu1->addAction(QStringLiteral("Copy link"));
  connect(CopyLink, &QAction::triggered, this, [this] { CopyLinkClick(); });

  OKButton = new QPushButton(QStringLiteral("OK"));
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  auto* head = new QHBoxLayout;
  head->addWidget(icon);
  head->addSpacing(12);
  head->addWidget(ProductName);
  head->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OKButton);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(head);
  layout->addWidget(Panel1, 1);
  layout->addLayout(buttons);
  // The size is fixed, so the window cannot be resized.
  setFixedSize(405, 369);
}

// Focus goes to OK so that Enter presses it; reject is overridden to accept, so closing the window
// also counts as accepted.
bool TAboutDialog::Execute() {
  OKButton->setFocus();
  return RunModal(*this) == QDialog::Accepted;
}

// The colour is also kept in the label's linkColor property, so it can be read back without
// parsing the style sheet.
void TAboutDialog::SetLinkColor(QLabel* label, const char* color) {
  label->setStyleSheet(QStringLiteral("color: %1; text-decoration: underline;").arg(QLatin1String(color)));
  label->setProperty("linkColor", QLatin1String(color));
}

// Only the two link labels are kept; the panel or any other widget clears PopupComponent, so Copy
// link then does nothing.
void TAboutDialog::PopupOn(QWidget* on) {
  PopupComponent = qobject_cast<QLabel*>(on);
  if (PopupComponent != LabelLink1 && PopupComponent != LabelLink2) PopupComponent = nullptr;
}

void TAboutDialog::CopyLinkClick() {
  // Opened on the panel itself there is no link to copy.
  if (PopupComponent) QApplication::clipboard()->setText(PopupComponent->text());
}

bool TAboutDialog::eventFilter(QObject* watched, QEvent* event) {
  auto* label = qobject_cast<QLabel*>(watched);
  const bool link = label && (label == LabelLink1 || label == LabelLink2);
  switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::Enter:
      if (link) {
        SetLinkColor(label, "blue");
        // Not passed on to the panel, which would colour it navy again.
        return event->type() == QEvent::MouseMove;
      } else if (watched == Panel1) {
        SetLinkColor(LabelLink1, "navy");
        SetLinkColor(LabelLink2, "navy");
      }
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // The panel is not the form's background: a click on it keeps the box open.
      if (link || watched == Panel1) return true;
      break;
    case QEvent::MouseButtonRelease:
      // Only the left button opens a link, and the label's text is the address itself.
      if (link && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        OpenLink(QUrl(label->text()));
        return true;
      }
      break;
    case QEvent::ContextMenu:
      if (link || watched == Panel1) {
        // PopupComponent is set before the menu opens, so Copy link knows which label it belongs
        // to.
        PopupOn(static_cast<QWidget*>(watched));
        PopupMenu1->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
      }
      break;
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

void TAboutDialog::mousePressEvent(QMouseEvent* event) {
  // A click on the form's background closes it.
  QDialog::mousePressEvent(event);
  accept();
}

void TAboutDialog::keyPressEvent(QKeyEvent* event) {
  QDialog::keyPressEvent(event);
  // Only keys the form itself receives close it; those the focused button
  // passes on do not.
  if (!focusWidget() || focusWidget() == this) accept();
}

}  // namespace pelmore::ui
