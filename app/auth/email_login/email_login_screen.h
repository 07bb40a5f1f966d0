// The e-mail road's first page: the address, checked here, then a code
// asked of the backend.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>

namespace qel {

class ApiClient;
class AuthService;

class EmailLoginScreen : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the sign-in flow")
  Q_PROPERTY(QString email READ email NOTIFY emailChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

 public:
  EmailLoginScreen(AuthService& authService, ApiClient& apiClient, QObject* parent = nullptr);

  AuthService& authService() { return authService_; }
  ApiClient& apiClient() { return apiClient_; }
  QString email() const { return email_; }
  QString errorText() const { return errorText_; }
  bool busy() const { return busy_; }

  // "Назад".
  Q_INVOKABLE void goBack() { Q_EMIT backRequested(); }
  // A change typed by the user; it removes the error.
  Q_INVOKABLE void edit(const QString& text);
  // The clear icon: empties the field and removes the error.
  Q_INVOKABLE void clear();
  // "ПОЛУЧИТЬ КОД" and Enter; nothing while a request runs.
  Q_INVOKABLE void sendCode();

 Q_SIGNALS:
  void backRequested();
  void emailChanged();
  void errorTextChanged();
  void busyChanged();
  void codeSent(const QString& email, const QString& challengeId);

 private:
  QCoro::Task<void> requestCode(QString address);
  void setErrorText(const QString& text);
  void setBusy(bool busy);

  AuthService& authService_;
  ApiClient& apiClient_;
  QString email_;
  QString errorText_;
  bool busy_ = false;
};

}  // namespace qel
