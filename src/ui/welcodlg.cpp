/*
 * A start window that offers three recovery modes as picture buttons, each with a bold caption. It
 * also shows a red notice that opens the vendor's chat link when clicked, a Close button, and a
 * picture painted in code. Each mode button hides the window and runs a sequence on the main form
 * through FForm.Guard, starting with SelectDrive. It then moves the form's tree to a node only
 * when the form's state after that step allows it, and always finishes with Accepted. The notice
 * and the contact button take the web host and chat number from the application's vendor options.
 */
#include "ui/welcodlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "foundation/options.h"
#include "ui/aboutdlg.h"
#include "ui/drvdlg.h"
#include "ui/glyphs.h"
#include "ui/mainform.h"
#include "ui/modal.h"
#include "ui/qtviews.h"

namespace pelmore::ui {

namespace {

// A 73-pixel square button holding a 56-pixel icon.
QToolButton* PictureButton(TToolGlyph glyph) {
  auto* b = new QToolButton;
  b->setFixedSize(73, 73);
  b->setIcon(ToolIcon(glyph, 56));
  b->setIconSize(QSize(56, 56));
  return b;
}

QLabel* BoldCaption(const QString& text, QWidget* buddy) {
  auto* l = new QLabel(text);
  QFont f = l->font();
  f.setBold(true);
  f.setPointSize(f.pointSize() + 1);
  l->setFont(f);
  l->setWordWrap(true);
  l->setBuddy(buddy);
  return l;
}

// dynamic_cast yields null for a null node or one that is not a QTreeWidgetItem, so the checks
// below treat both as absent.
QTreeWidgetItem* Item(TTreeNode* node) { return dynamic_cast<QTreeWidgetItem*>(node); }

}  // namespace

QPixmap WelcomePicture(int width, int height) {
  QPixmap pm(width, height);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, height);
  sky.setColorAt(0, QColor(0x1d, 0x4e, 0x89));
  sky.setColorAt(1, QColor(0x0b, 0x24, 0x45));
  p.fillRect(pm.rect(), sky);
  // A disk with its platter, and files rising from it.
  const QRectF disk(width * 0.18, height * 0.52, width * 0.64, height * 0.30);
  // All shapes are placed as fractions of the picture size; at 585x401 the disk starts at x 105.3
  // and is 374.4 wide. The gradient fills every pixel, so the pixmap's starting content never
  // shows.
  p.setPen(QPen(QColor(0x9f, 0xb8, 0xd6), 2));
  p.setBrush(QColor(0x3a, 0x4a, 0x5e));
  p.drawRoundedRect(disk, 14, 14);
  p.setBrush(QColor(0xc9, 0xd3, 0xdf));
  // The platter sits 12% of the disk's width left of centre, with a radius of 36% of its height; a
  // small hub in the body colour is drawn over it.
  p.drawEllipse(QPointF(disk.center().x() - disk.width() * 0.12, disk.center().y()), disk.height() * 0.36,
                disk.height() * 0.36);
  p.setBrush(QColor(0x3a, 0x4a, 0x5e));
  p.drawEllipse(QPointF(disk.center().x() - disk.width() * 0.12, disk.center().y()), 8, 8);
  p.setPen(QPen(QColor(0xf2, 0xa9, 0x3b), 5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(disk.right() - disk.width() * 0.28, disk.center().y() + disk.height() * 0.2),
             QPointF(disk.right() - disk.width() * 0.08, disk.center().y() - disk.height() * 0.1));
  const QColor pages[3] = {QColor(0xff, 0xff, 0xff), QColor(0xe8, 0xf1, 0xfb), QColor(0xd5, 0xe6, 0xf7)};
  for (int i = 0; i < 3; ++i) {
    // Pages start 17% of the width apart, and the middle page (i % 2) sits 8% of the height lower;
    // page 1 is at (251.55, 88.22) in a 585x401 picture.
    const QRectF page(width * (0.26 + i * 0.17), height * (0.14 + (i % 2) * 0.08), width * 0.12, height * 0.24);
    QPainterPath path;
    path.moveTo(page.topLeft());
    // The top-right corner is cut 14 pixels each way to look folded.
    path.lineTo(page.right() - 14, page.top());
    path.lineTo(page.right(), page.top() + 14);
    path.lineTo(page.bottomRight());
    path.lineTo(page.bottomLeft());
    path.closeSubpath();
    p.setPen(QPen(QColor(0x8a, 0xa4, 0xc4), 1.5));
    p.setBrush(pages[i]);
    p.drawPath(path);
    p.setPen(QPen(QColor(0x9b, 0xb0, 0xc8), 2));
    // Four text lines, 12 pixels apart, starting 26 pixels below the page top.
    for (int l = 1; l <= 4; ++l)
      p.drawLine(QPointF(page.left() + 8, page.top() + 14 + l * 12), QPointF(page.right() - 8, page.top() + 14 + l * 12));
    p.setPen(QPen(QColor(0x6c, 0xc2, 0x4a), 3, Qt::DashLine));
    // A dashed link runs from just below each page down to just above the disk.
    p.drawLine(QPointF(page.center().x(), page.bottom() + 6), QPointF(page.center().x(), disk.top() - 4));
  }
  return pm;
}

TWelcomeDialog::TWelcomeDialog(TMainForm& form, QWidget* parent) : QDialog(parent), FForm(form) {
  setWindowTitle(QStringLiteral("选择恢复模式"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  const TVendorInfo& v = AppOptions().Vendor;
  // The notice text is built once here, so later changes to the vendor options do not show until a
  // new dialog is made.
  LabelNotice = new QLabel(QStringLiteral("如果您恢复出来的文件有损坏，请联系我们，网站：") +
                           QString::fromStdString(v.WebHost) + QStringLiteral("，qq:") +
                           QString::fromStdString(v.QQNumber));
  QFont notice(QStringLiteral("宋体"));
  notice.setPixelSize(16);
  notice.setBold(true);
  LabelNotice->setFont(notice);
  LabelNotice->setStyleSheet(QStringLiteral("color: red;"));
  LabelNotice->setWordWrap(true);
  LabelNotice->setCursor(Qt::PointingHandCursor);
  // The filter turns a left click on the notice into opening the chat link, matching the contact
  // button.
  LabelNotice->installEventFilter(this);

  ButtonUndelete = PictureButton(TToolGlyph::Save);
  ButtonFindLostData = PictureButton(TToolGlyph::FindLost);
  ButtonFindLostPartitions = PictureButton(TToolGlyph::OpenDrive);
  auto* modes = new QGridLayout;
  modes->setHorizontalSpacing(14);
  modes->setVerticalSpacing(18);
  modes->addWidget(ButtonUndelete, 0, 0);
  modes->addWidget(BoldCaption(QStringLiteral("恢复删除的文件"), ButtonUndelete), 0, 1);
  modes->addWidget(ButtonFindLostData, 1, 0);
  modes->addWidget(BoldCaption(QStringLiteral("恢复丢失的文件，快速格式化，或者系统崩溃导致的文件丢失！"),
                               ButtonFindLostData),
                   1, 1);
  modes->addWidget(ButtonFindLostPartitions, 2, 0);
  modes->addWidget(BoldCaption(QStringLiteral("寻找丢失的分区"), ButtonFindLostPartitions), 2, 1);
  modes->setColumnStretch(1, 1);

  ButtonQQ = new QPushButton(QStringLiteral("直接联系qq"));
  ButtonClose = new QPushButton(QStringLiteral("关闭"));
  ButtonClose->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ButtonQQ);
  buttons->addWidget(ButtonClose);

  auto* left = new QVBoxLayout;
  left->setContentsMargins(0, 10, 0, 10);
  left->addWidget(LabelNotice);
  left->addSpacing(12);
  left->addLayout(modes);
  left->addStretch(1);
  left->addLayout(buttons);

  Image1 = new QLabel;
  // The pixmap is painted at the label's fixed size, so scaled contents do not stretch it.
  Image1->setFixedSize(585, 401);
  Image1->setPixmap(WelcomePicture(585, 401));
  Image1->setScaledContents(true);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 0, 0, 0);
  layout->setSpacing(12);
  layout->addLayout(left, 1);
  layout->addWidget(Image1, 0, Qt::AlignTop);
  setFixedSize(1129, 402);

  connect(ButtonUndelete, &QToolButton::clicked, this, [this] { ButtonUndeleteClick(); });
  connect(ButtonFindLostData, &QToolButton::clicked, this, [this] { ButtonFindLostDataClick(); });
  connect(ButtonFindLostPartitions, &QToolButton::clicked, this, [this] { ButtonFindLostPartitionsClick(); });
  connect(ButtonQQ, &QPushButton::clicked, this, [] { OpenLink(ChatLink(AppOptions().Vendor.QQNumber)); });
  connect(ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
}

bool TWelcomeDialog::Execute() { return RunModal(*this) == QDialog::Accepted; }

// Escape and the close box close with OK, as "关闭" does.
bool TWelcomeDialog::eventFilter(QObject* watched, QEvent* event) {
  // Only a left-button release on the notice is consumed; every other event goes on to the base
  // filter.
  if (watched == LabelNotice && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    OpenLink(ChatLink(AppOptions().Vendor.QQNumber));
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TWelcomeDialog::ButtonUndeleteClick() {
  // The dialog is hidden before the main form's steps and closed with Accepted after them,
  // whatever they did.
  hide();
  FForm.Guard([this] {
    FForm.SelectDrive();
    // The tree moves to the deleted-files node only when Mode is 2 after SelectDrive and that node
    // is a tree item.
    if (FForm.Mode == 2 && Item(FForm.DeletedNode)) {
      FForm.TreeView1->setFocus();
      FForm.TreeView1->setCurrentItem(Item(FForm.DeletedNode));
      Item(FForm.DeletedNode)->setExpanded(true);
    }
  });
  done(QDialog::Accepted);
}

void TWelcomeDialog::ButtonFindLostDataClick() {
  hide();
  FForm.Guard([this] {
    FForm.SelectDrive();
    // The lost-data search runs only when the form's Find Lost button is enabled and the lost node
    // exists.
    if (FForm.ButtonFindLost->isEnabled() && Item(FForm.LostNode)) {
      FForm.TreeView1->setCurrentItem(Item(FForm.LostNode));
      FForm.TreeView1->setFocus();
      FForm.FindLostData();
    }
  });
  done(QDialog::Accepted);
}

void TWelcomeDialog::ButtonFindLostPartitionsClick() {
  hide();
  FForm.Guard([this] {
    // Page 1 of the drive dialog is chosen before SelectDrive runs.
    FForm.DriveDlg->PageControl1->setCurrentIndex(1);
    FForm.SelectDrive();
    if (FForm.Mode == 2 && Item(FForm.RootNode)) {
      FForm.TreeView1->setCurrentItem(Item(FForm.RootNode));
      FForm.TreeView1->setFocus();
      Item(FForm.RootNode)->setExpanded(true);
    }
  });
  done(QDialog::Accepted);
}

}  // namespace pelmore::ui
