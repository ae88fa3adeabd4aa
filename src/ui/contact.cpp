/*
 * Builds the contact dialog and sends what it holds to the vendor's feedback page as a single GET
 * request. A submit click checks the name, phone and lengths, gathers the words of the checked
 * boxes into ProblemKinds and MediumKinds, copies the fields into the Cust members, then calls
 * SendFeedback. SendFeedback builds the address with FeedbackUrl and starts the request.
 * ReplyFinished re-enables the button, shows the outcome and emits FeedbackFinished. A left click
 * on the status label opens the second site through the event filter.
 */
#include "ui/contact.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/host.h"
#include "foundation/options.h"
#include "ui/aboutdlg.h"
#include "ui/mainform.h"

namespace pelmore::ui {

namespace {

// The caption shown on a box and the word put into the request can differ, as in the storage-card
// entry.
struct TWord {
  const char* caption;
  const char* word;  // sent for a checked box; ends with one blank
};

// Entry i belongs to CheckBoxKind[i], so this order is the order of the boxes; more entries than
// KindCount would not compile.
constexpr TWord kKinds[TForm3::KindCount] = {
    {"照片", "照片 "},         {"视频", "视频 "},         {"手机数据", "手机数据 "},
    {"数据库", "数据库 "},     {"office文档", "office 文档 "}, {"文件解密", "文件解密 "},
    {"U盘无法识别", "U盘无法识别 "}, {"硬盘无法识别", "硬盘无法识别 "}, {"其他", "其他 "}};

constexpr TWord kMedia[TForm3::MediumCount] = {
    {"硬盘，固态盘", "硬盘，固态盘 "}, {"手机", "手机 "},     {"U盘，存储卡", "U盘存储卡 "},
    {"服务器", "服务器 "},             {"NAS，阵列柜", "nas,阵列柜 "}, {"其他", "其他 "}};

// Counts code points, not UTF-16 units, so a character outside the BMP counts once toward the 20
// and 500 limits.
qsizetype Characters(const QString& s) { return s.toUcs4().size(); }

// The value is converted to UTF-8 and every byte but the unreserved ones is escaped, so a '&' or
// '=' in a value cannot split the query.
QString Encode(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

void Message(TMsgKind kind, const char* text) {
  Host().MessageBox(kind, TMsgButtons::OK, text, "联系工程师");
}

}  // namespace

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("联系工程师"));
  // Parented to the dialog, so it is deleted along with it.
  FNetwork = new QNetworkAccessManager(this);

  auto* heading = new QLabel(QStringLiteral("填写表单内容，工程师将在5分钟内与您联系："));
  heading->setWordWrap(true);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  EditName = new QLineEdit;
  EditPhone = new QLineEdit;
  EditQQ = new QLineEdit;
  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel(QStringLiteral("*  您的称呼：")), 0, 0);
  fields->addWidget(EditName, 0, 1);
  fields->addWidget(new QLabel(QStringLiteral("*  您的电话号码：")), 1, 0);
  fields->addWidget(EditPhone, 1, 1);
  fields->addWidget(new QLabel(QStringLiteral("QQ号码(没有可以不填)：")), 2, 0);
  fields->addWidget(EditQQ, 2, 1);

  auto* kinds = new QGroupBox(QStringLiteral("要恢复的类型"));
  auto* kindGrid = new QGridLayout(kinds);
  for (int i = 0; i < KindCount; ++i) {
    CheckBoxKind[i] = new QCheckBox(QString::fromUtf8(kKinds[i].caption));
    // Three columns: box i goes to row i / 3 and column i % 3, so the 9 kinds fill 3 rows and the
    // 6 media fill 2.
    kindGrid->addWidget(CheckBoxKind[i], i / 3, i % 3);
  }
  auto* media = new QGroupBox(QStringLiteral("存储介质"));
  auto* mediaGrid = new QGridLayout(media);
  for (int i = 0; i < MediumCount; ++i) {
    CheckBoxMedium[i] = new QCheckBox(QString::fromUtf8(kMedia[i].caption));
    mediaGrid->addWidget(CheckBoxMedium[i], i / 3, i % 3);
  }

  auto* remarkLabel = new QLabel(QStringLiteral("备注：（可以填写详细一点的情况，方便工程师了解情况）"));
  remarkLabel->setWordWrap(true);
  MemoRemark = new QPlainTextEdit;
  ButtonSubmit = new QPushButton(QStringLiteral("提交表单"));
  ButtonSubmit->setMinimumHeight(32);
  ButtonServiceQQ = new QPushButton(QStringLiteral("联系客服QQ"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ButtonSubmit);
  buttons->addStretch(1);
  buttons->addWidget(ButtonServiceQQ);

  const TVendorInfo& v = AppOptions().Vendor;
  StatusBar1 = new QLabel(QStringLiteral("Tel: %1   QQ: %2")
                              .arg(QString::fromStdString(v.ServicePhone), QString::fromStdString(v.ServiceQQNumber)));
  StatusBar1->setFrameShape(QFrame::Panel);
  StatusBar1->setFrameShadow(QFrame::Sunken);
  StatusBar1->setFixedWidth(300);
  StatusBar1->setCursor(Qt::PointingHandCursor);
  // A QLabel has no click signal, so the dialog catches the label's mouse release in eventFilter.
  StatusBar1->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addLayout(fields);
  layout->addWidget(kinds);
  layout->addWidget(media);
  layout->addWidget(remarkLabel);
  layout->addWidget(MemoRemark, 1);
  layout->addLayout(buttons);
  layout->addWidget(StatusBar1);
  setFixedSize(371, 560);

  connect(ButtonSubmit, &QPushButton::clicked, this, [this] { ButtonSubmitClick(); });
  connect(ButtonServiceQQ, &QPushButton::clicked, this,
          [] { OpenLink(ChatLink(AppOptions().Vendor.ServiceQQNumber)); });
}

bool TForm3::eventFilter(QObject* watched, QEvent* event) {
  // Only a left-button release on the status label opens the site; returning true keeps the label
  // from handling it as well.
  if (watched == StatusBar1 && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    OpenLink(QUrl(QString::fromStdString(AppOptions().Vendor.SecondSite)));
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TForm3::ButtonSubmitClick() {
  // Cleared first, so a submit that fails the checks leaves both empty rather than holding the
  // last words.
  ProblemKinds.clear();
  MediumKinds.clear();
  if (EditName->text().isEmpty()) return Message(TMsgKind::Information, "称呼不能为空，谢谢");
  if (EditPhone->text().isEmpty()) return Message(TMsgKind::Information, "联系电话不能为空，谢谢");
  // For example, a name of 21 characters is refused here. The remark is only measured; FeedbackUrl
  // reads it again from the widget.
  if (Characters(EditName->text()) > 20 || Characters(EditPhone->text()) > 20 ||
      Characters(MemoRemark->toPlainText()) > 500)
    return Message(TMsgKind::Information, "内容超长");
  for (int i = 0; i < KindCount; ++i)
    if (CheckBoxKind[i]->isChecked()) ProblemKinds += QString::fromUtf8(kKinds[i].word);
  for (int i = 0; i < MediumCount; ++i)
    if (CheckBoxMedium[i]->isChecked()) MediumKinds += QString::fromUtf8(kMedia[i].word);
  CustPhone = EditPhone->text();
  CustQQ = EditQQ->text();
  CustName = EditName->text();
  SendFeedback();
}

QUrl TForm3::FeedbackUrl() const {
  const TVendorInfo& v = AppOptions().Vendor;
  // Each value passes through Encode, so the address is plain ASCII and toLatin1 loses nothing.
  const QString address = QStringLiteral("http://") + QString::fromStdString(v.WebHost) + QLatin1Char(':') +
                          QString::number(v.FeedbackPort) + QStringLiteral("/index.php?pname=") +
                          Encode(ProgramName) + QStringLiteral("&custname=") + Encode(CustName) +
                          QStringLiteral("&fkind=") + Encode(ProblemKinds) + QStringLiteral("&skind=") +
                          Encode(MediumKinds) + QStringLiteral("&memo=") + Encode(MemoRemark->toPlainText()) +
                          QStringLiteral("&qq=") + Encode(CustQQ) + QStringLiteral("&tel=") + Encode(CustPhone);
  // In strict mode, a host or name from the options that does not form a valid URL gives an
  // invalid result, which SendFeedback reports as a failure.
  return QUrl::fromEncoded(address.toLatin1(), QUrl::StrictMode);
}

void TForm3::SendFeedback() {
  const QUrl url = FeedbackUrl();
  // No request is made here and the button stays enabled.
  if (!url.isValid()) {
    Message(TMsgKind::Error, "提交失败！请检查网络");
    emit FeedbackFinished(false);
    return;
  }
  QNetworkRequest request(url);
  // If no bytes move within TimeoutMs, the reply finishes with an error and ReplyFinished counts
  // it as failed.
  request.setTransferTimeout(TimeoutMs);
  // One request at a time: the button waits for the answer, the window does not.
  ButtonSubmit->setEnabled(false);
  FReply = FNetwork->get(request);
  // The lambda captures a raw copy because ReplyFinished clears FReply before it reads the reply.
  QNetworkReply* reply = FReply;
  connect(reply, &QNetworkReply::finished, this, [this, reply] { ReplyFinished(reply); });
}

void TForm3::ReplyFinished(QNetworkReply* reply) {
  // deleteLater keeps the reply alive for the rest of this function.
  reply->deleteLater();
  // Clearing the pointer makes Busy() return false again.
  FReply.clear();
  ButtonSubmit->setEnabled(true);
  // A missing status gives 0, so it fails the check below. A redirect such as 301 also counts as
  // not sent.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Sent only when the server answered with a success status.
  const bool sent = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
  if (sent)
    Message(TMsgKind::Information, "发送成功！");
  else
    Message(TMsgKind::Error, "提交失败！请检查网络");
  emit FeedbackFinished(sent);
}

}  // namespace pelmore::ui
