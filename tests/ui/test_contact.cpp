// The contact form: its checks, the words it sends, and the request against a
// local server that answers 200, answers 500, or is not there.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include "foundation/options.h"
#include "ui/contact.h"
#include "ui/mainform.h"
#include "uitest.h"

using namespace pelmore;
using namespace pelmore::ui;

namespace {

// Answers every request with `status` (0: accepts and never answers) and keeps
// the request line.
class TFeedbackServer : public QObject {
 public:
  // The constructor wires the whole exchange: each new connection adds its bytes to Buffer, and
  // once a full header block has arrived it stores the request line and, unless Status is 0,
  // writes one reply and closes.
  explicit TFeedbackServer(int status) : Status(status) {
    QObject::connect(&Server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = Server.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
          Buffer += s->readAll();
          // A request may arrive over several reads, so nothing is parsed until the blank line
          // that ends the headers is in Buffer.
          if (!Buffer.contains("\r\n\r\n")) return;
          // RequestLine is everything before the first CRLF, for example "GET /index.php?...
          // HTTP/1.1", which requestToALocalServer inspects.
          RequestLine = Buffer.left(Buffer.indexOf("\r\n"));
          // With Status 0 the socket stays open with no reply, so the client can only end through
          // its own timeout.
          if (Status == 0) return;
          const QByteArray body = "ok";
          // Any status other than 200 gets the reason text " Internal Server Error", so 500 yields
          // "HTTP/1.1 500 Internal Server Error". Content-Length 2 matches the body "ok".
          s->write("HTTP/1.1 " + QByteArray::number(Status) + (Status == 200 ? " OK" : " Internal Server Error") +
                   "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n" + body);
          s->disconnectFromHost();
        });
      }
    });
  }
  // Server listens for the connections, Status is the reply chosen at construction, Buffer
  // collects the received bytes, and RequestLine is what the tests read afterwards.
  QTcpServer Server;
  int Status;
  QByteArray Buffer;
  QByteArray RequestLine;
};

// This builds strings of an exact character count to probe the limits: 20 repeats are accepted and
// 21 are refused.
QString Repeat(const QString& unit, int n) { return unit.repeated(n); }

}  // namespace

class TContactTest : public QObject {
  Q_OBJECT

 private:
  // FHost records each message box in Boxes instead of showing it, so the tests read the texts
  // from there.
  TScriptedHost FHost;

  // remark defaults to empty, so cases that do not test the memo leave it blank.
  void Fill(TForm3& f, const QString& name, const QString& phone, const QString& remark = {}) {
    f.EditName->setText(name);
    f.EditPhone->setText(phone);
    f.MemoRemark->setPlainText(remark);
  }

 private slots:
  // ProgramName is the value the request carries as pname.
  void initTestCase() {
    SetHost(&FHost);
    ProgramName = QStringLiteral("pelmore");
  }
  void cleanupTestCase() { SetHost(nullptr); }
  // The options are reset before every test so that a port set by one test does not carry into the
  // next. WebHost on loopback keeps each request on this machine.
  void init() {
    FHost.Boxes.clear();
    AppOptions() = TOptions();
    AppOptions().Vendor.WebHost = "127.0.0.1";
  }

  // A refused case must produce exactly one box and leave the form idle. An accepted case must
  // reach the closed port and end in the failure text. The limits probed are 20 characters for
  // name and phone and 500 for the remark.
  void checksBeforeSending() {
    const QString han = QStringLiteral("张");
    struct Case {
      QString name, phone, remark;
      const char* message;  // nullptr: accepted and sent
    } cases[] = {
        {"", "123", "", "称呼不能为空，谢谢"},
        {"Li", "", "", "联系电话不能为空，谢谢"},
        {"", "", "", "称呼不能为空，谢谢"},
        {Repeat(han, 20), "123", "", nullptr},
        {Repeat(han, 21), "123", "", "内容超长"},
        {"Li", Repeat("1", 20), "", nullptr},
        {"Li", Repeat("1", 21), "", "内容超长"},
        {"Li", "123", Repeat(han, 500), nullptr},
        {"Li", "123", Repeat(han, 501), "内容超长"},
        // A character outside the basic plane is one character, not two.
        {Repeat(QStringLiteral("😀"), 20), "123", "", nullptr},
    };
    // No server: an accepted form ends in the failure text, never in success.
    AppOptions().Vendor.FeedbackPort = 9;  // discard: nobody listens here
    for (const Case& c : cases) {
      TForm3 f;
      // A kind box is checked, so the empty ProblemKinds on refusal shows that it is cleared
      // before the checks run.
      f.CheckBoxKind[0]->setChecked(true);
      Fill(f, c.name, c.phone, c.remark);
      // Boxes is cleared per case, so size 1 and Boxes[0] refer to this case only.
      FHost.Boxes.clear();
      // The spy exists before the click, so a finish emitted during the click is still counted.
      QSignalSpy done(&f, &TForm3::FeedbackFinished);
      f.ButtonSubmitClick();
      if (c.message) {
        QCOMPARE(FHost.Boxes.size(), size_t(1));
        QCOMPARE(QString::fromStdString(FHost.Boxes[0].Text), QString::fromUtf8(c.message));
        QVERIFY(!f.Busy());
        QVERIFY(f.ProblemKinds.isEmpty());  // cleared before the checks
      } else {
        QVERIFY(done.wait(5000));
        QCOMPARE(QString::fromStdString(FHost.Boxes.back().Text), QStringLiteral("提交失败！请检查网络"));
      }
    }
  }

  // Each checked box contributes its word plus a trailing space, in box order. For example, kinds
  // {0, 8} give two words, each followed by a space, and no boxes give an empty string.
  void wordsOfTheCheckedBoxes() {
    struct Case {
      QList<int> kinds, media;
      QString fkind, skind;
    } cases[] = {
        {{0, 8}, {}, QStringLiteral("照片 其他 "), QString()},
        {{}, {}, QString(), QString()},
        {{4}, {2, 4}, QStringLiteral("office 文档 "), QStringLiteral("U盘存储卡 nas,阵列柜 ")},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8},
         {0, 1, 2, 3, 4, 5},
         QStringLiteral("照片 视频 手机数据 数据库 office 文档 文件解密 U盘无法识别 硬盘无法识别 其他 "),
         QStringLiteral("硬盘，固态盘 手机 U盘存储卡 服务器 nas,阵列柜 其他 ")},
    };
    AppOptions().Vendor.FeedbackPort = 9;
    for (const Case& c : cases) {
      TForm3 f;
      for (int i : c.kinds) f.CheckBoxKind[i]->setChecked(true);
      for (int i : c.media) f.CheckBoxMedium[i]->setChecked(true);
      // These values hold '&', '=', '+', spaces, a newline and non-Latin text, all of which must
      // be encoded to survive in a query.
      Fill(f, QStringLiteral("王 & 李"), QStringLiteral("+86 10"), QStringLiteral("a=b&c\n第二行"));
      f.EditQQ->setText(QStringLiteral("12345"));
      f.ButtonSubmitClick();
      QCOMPARE(f.ProblemKinds, c.fkind);
      QCOMPARE(f.MediumKinds, c.skind);
      // Each value arrives whole: nothing in it is taken for a separator.
      const QUrl url = f.FeedbackUrl();
      QCOMPARE(url.path(), QStringLiteral("/index.php"));
      QCOMPARE(url.port(), 9);
      const QUrlQuery q(url);
      QCOMPARE(q.queryItemValue("fkind", QUrl::FullyDecoded), c.fkind);
      QCOMPARE(q.queryItemValue("skind", QUrl::FullyDecoded), c.skind);
      QCOMPARE(q.queryItemValue("custname", QUrl::FullyDecoded), QStringLiteral("王 & 李"));
      QCOMPARE(q.queryItemValue("memo", QUrl::FullyDecoded), QStringLiteral("a=b&c\n第二行"));
      QCOMPARE(q.queryItemValue("tel", QUrl::FullyDecoded), QStringLiteral("+86 10"));
      QCOMPARE(q.queryItemValue("qq", QUrl::FullyDecoded), QStringLiteral("12345"));
      QCOMPARE(q.queryItemValue("pname", QUrl::FullyDecoded), QStringLiteral("pelmore"));
      // Seven items are expected: pname, custname, fkind, skind, memo, tel and qq, one each, so no
      // value was split into extra items.
      QCOMPARE(q.queryItems().size(), 7);
      // UTF-8 bytes, percent-encoded.
      QVERIFY(url.toEncoded().contains("custname=%E7%8E%8B%20%26%20%E6%9D%8E"));
    }
  }

  void requestToALocalServer() {
    struct Case {
      int status;  // 0: the server takes the request and never answers
      bool sent;
    } cases[] = {{200, true}, {500, false}, {0, false}};
    for (const Case& c : cases) {
      // Each case gets a fresh server, so Buffer and RequestLine start empty.
      TFeedbackServer server(c.status);
      QVERIFY(server.Server.listen(QHostAddress::LocalHost));
      // serverPort is the port picked by listen and reaches the form through the options.
      AppOptions().Vendor.FeedbackPort = server.Server.serverPort();
      TForm3 f;
      // The 1500 ms timeout is below the 5000 ms wait, so the silent-server case still finishes
      // inside the wait.
      f.TimeoutMs = 1500;
      f.CheckBoxKind[0]->setChecked(true);
      f.CheckBoxKind[8]->setChecked(true);
      Fill(f, QStringLiteral("Li"), QStringLiteral("123"), QStringLiteral("硬盘 坏了"));
      FHost.Boxes.clear();
      QSignalSpy done(&f, &TForm3::FeedbackFinished);
      f.ButtonSubmitClick();
      // The window is not blocked: the click has returned before any answer.
      QVERIFY(FHost.Boxes.empty());
      // The form is busy with the button disabled right after the click, so the request runs while
      // the window keeps handling events.
      QVERIFY(f.Busy());
      QVERIFY(!f.ButtonSubmit->isEnabled());
      QVERIFY(done.wait(5000));
      // The first argument of the first emission is the success flag.
      QCOMPARE(done.front().front().toBool(), c.sent);
      QCOMPARE(FHost.Boxes.size(), size_t(1));
      QCOMPARE(QString::fromStdString(FHost.Boxes[0].Text),
               c.sent ? QStringLiteral("发送成功！") : QStringLiteral("提交失败！请检查网络"));
      QVERIFY(f.ButtonSubmit->isEnabled());
      // Parameter order is fixed: pname, then custname, then fkind, with spaces in fkind encoded
      // as %20.
      QVERIFY(server.RequestLine.startsWith("GET /index.php?pname=pelmore&custname=Li&fkind="));
      QVERIFY(server.RequestLine.contains("&fkind=%E7%85%A7%E7%89%87%20%E5%85%B6%E4%BB%96%20&skind=&memo="));
      QVERIFY(server.RequestLine.endsWith(" HTTP/1.1"));
    }
    // Nobody listening on the port at all.
    QTcpServer gone;
    // Listening and then closing yields a local port that nothing listens on, so the connection
    // fails.
    QVERIFY(gone.listen(QHostAddress::LocalHost));
    AppOptions().Vendor.FeedbackPort = gone.serverPort();
    gone.close();
    TForm3 f;
    Fill(f, QStringLiteral("Li"), QStringLiteral("123"));
    FHost.Boxes.clear();
    QSignalSpy done(&f, &TForm3::FeedbackFinished);
    f.ButtonSubmitClick();
    QVERIFY(done.wait(5000));
    QCOMPARE(done.front().front().toBool(), false);
    QCOMPARE(QString::fromStdString(FHost.Boxes.back().Text), QStringLiteral("提交失败！请检查网络"));
  }
};

// QTEST_MAIN runs the private slots in order. The moc include is needed because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(TContactTest)
#include "test_contact.moc"
