// The contact form: a customer's name, phone, QQ number, the kinds of data and
// media, a remark; sent to the vendor's web server as one HTTP GET.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QUrl>

class QCheckBox;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QPlainTextEdit;
class QPushButton;

namespace pelmore::ui {

class TForm3 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm3(QWidget* parent = nullptr);

  static constexpr int KindCount = 9;
  static constexpr int MediumCount = 6;

  QLineEdit* EditName;
  QLineEdit* EditPhone;
  QLineEdit* EditQQ;
  QCheckBox* CheckBoxKind[KindCount];
  QCheckBox* CheckBoxMedium[MediumCount];
  QPlainTextEdit* MemoRemark;
  QPushButton* ButtonSubmit;
  QPushButton* ButtonServiceQQ;
  QLabel* StatusBar1;

  // The values kept for the request.
  QString CustName, CustPhone, CustQQ, ProblemKinds, MediumKinds;

  // How long the server may take before the request counts as failed.
  int TimeoutMs = 15000;

  // "提交表单": checks the fields and starts the request.
  void ButtonSubmitClick();
  // The request's address: every value percent-encoded as UTF-8.
  QUrl FeedbackUrl() const;
  // Starts the request; the answer is reported when it comes.
  void SendFeedback();
  bool Busy() const { return !FReply.isNull(); }

 signals:
  // After the answer (or the failure) has been reported.
  void FeedbackFinished(bool sent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ReplyFinished(QNetworkReply* reply);
  QNetworkAccessManager* FNetwork;
  QPointer<QNetworkReply> FReply;
};

}  // namespace pelmore::ui
