// The e-mail road's second page: the six-digit code, checked as soon as
// the sixth digit is in, and a new code after a 60-second wait.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>

#include "app/auth/code_entry/code_entry.h"
#include "app/auth/code_entry/resend_countdown.h"

namespace qel {

class ApiClient;
class AuthService;

class EmailCodeScreen : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the sign-in flow")
  Q_PROPERTY(QString email READ email CONSTANT)
  Q_PROPERTY(qel::CodeEntry* code READ code CONSTANT)
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(bool resendEnabled READ resendEnabled NOTIFY resendChanged)
  Q_PROPERTY(QString resendText READ resendText NOTIFY resendChanged)

 public:
  // The wait for a resend starts at once.
  EmailCodeScreen(QString email, QString challengeId, AuthService& authService, ApiClient& apiClient,
                  QObject* parent = nullptr);

  QString email() const { return email_; }
  QString challengeId() const { return challengeId_; }
  CodeEntry* code() { return &code_; }
  QString errorText() const { return errorText_; }
  bool busy() const { return busy_; }
  bool resendEnabled() const;
  QString resendText() const;

  // "Назад".
  Q_INVOKABLE void goBack() { Q_EMIT backRequested(); }
  // "ОТПРАВИТЬ ПОВТОРНО", once the wait is over.
  Q_INVOKABLE void resendCode();

 Q_SIGNALS:
  void backRequested();
  void errorTextChanged();
  void busyChanged();
  void resendChanged();
  void signedIn(bool isNewUser);
  // The view gives the code field the focus.
  void focusRequested();

 private:
  void onCodeEdited();
  QCoro::Task<void> verifyCode(QString code);
  QCoro::Task<void> requestNewCode();
  void resetCodeForRetry();
  void setErrorText(const QString& text);
  void setBusy(bool busy);

  QString email_;
  QString challengeId_;
  AuthService& authService_;
  ApiClient& apiClient_;
  CodeEntry code_;
  ResendCountdown countdown_;
  QString errorText_;
  bool busy_ = false;
};

}  // namespace qel
