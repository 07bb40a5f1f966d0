// Linking an e-mail address to the signed-in account in two steps: the
// address, for which the backend mails a six-digit code, then the code,
// exchanged as soon as its sixth digit is in. The sheet ends with true
// once the exchange succeeded, without a result when the user leaves it.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <string>

#include "app/auth/code_entry/code_entry.h"
#include "app/auth/code_entry/resend_countdown.h"

namespace qel {

class ApiClient;

class EmailAddSheet : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the menu")
  // 0: the address, 1: the code.
  Q_PROPERTY(int step READ step NOTIFY stepChanged)
  Q_PROPERTY(QString address READ address NOTIFY addressChanged)
  // The address the code went to.
  Q_PROPERTY(QString email READ email NOTIFY stepChanged)
  Q_PROPERTY(qel::CodeEntry* code READ code CONSTANT)
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(QString buttonText READ buttonText NOTIFY buttonChanged)
  Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY buttonChanged)

 public:
  explicit EmailAddSheet(ApiClient& apiClient, QObject* parent = nullptr);

  int step() const { return step_; }
  QString address() const { return address_; }
  QString email() const { return email_; }
  CodeEntry* code() { return &code_; }
  QString errorText() const { return errorText_; }
  bool loading() const { return loading_; }
  int resendSecondsLeft() const { return countdown_.secondsLeft(); }
  QString buttonText() const;
  bool buttonEnabled() const;

  // A change typed into the address field.
  Q_INVOKABLE void editAddress(const QString& text);
  // "ПОЛУЧИТЬ КОД" and Enter in the address field; nothing while loading.
  Q_INVOKABLE void requestCode();
  // "ОТПРАВИТЬ ПОВТОРНО", once the wait is over.
  Q_INVOKABLE void resendCode();
  // The bottom button of the step shown.
  Q_INVOKABLE void pressButton();
  // "Назад": the code step goes back to the address, keeping it; the
  // address step leaves the sheet.
  Q_INVOKABLE void back();

 Q_SIGNALS:
  void stepChanged();
  void addressChanged();
  void errorTextChanged();
  void loadingChanged();
  void buttonChanged();
  // The view gives the code field the focus.
  void focusCodeRequested();
  // The sheet is done: true after the exchange, an empty value when left.
  void finished(const QVariant& result);

 private:
  void onCodeEdited();
  QCoro::Task<void> sendCode(QString address);
  QCoro::Task<void> sendCodeAgain();
  QCoro::Task<void> verifyCode(QString code);
  void setErrorText(const QString& text);
  void setLoading(bool loading);

  ApiClient& apiClient_;
  int step_ = 0;
  QString address_;
  QString email_;
  std::string challengeId_;
  QString errorText_;
  bool loading_ = false;
  CodeEntry code_;
  ResendCountdown countdown_;
};

}  // namespace qel
