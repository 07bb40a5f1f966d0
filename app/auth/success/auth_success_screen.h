// The end of both sign-in roads: a green plate, a greeting for a new or a
// returning user, and "ПОГНАЛИ!" to the main screen.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>

namespace qel {

class AuthSuccessScreen : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the sign-in flow")
  Q_PROPERTY(bool isNewUser READ isNewUser CONSTANT)
  Q_PROPERTY(QString text READ text CONSTANT)

 public:
  // A new user's registration goes to the attribution service, with
  // "unknown" for an empty method.
  AuthSuccessScreen(bool isNewUser, QString method, QObject* parent = nullptr);

  bool isNewUser() const { return isNewUser_; }
  QString method() const { return method_; }
  QString text() const;

  Q_INVOKABLE void continueToMain();

 Q_SIGNALS:
  void continueRequested();

 private:
  bool isNewUser_;
  QString method_;
};

}  // namespace qel
