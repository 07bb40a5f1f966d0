// The notifications prompt before the main screen. Either answer leads to
// "/main", once: the first press sets the busy flag, which keeps both
// buttons from acting again.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qel {

class PushService;

class NotificationsPermissionScreen : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the \"/notifications-permission\" route")
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

 public:
  explicit NotificationsPermissionScreen(PushService& push, QObject* parent = nullptr);

  bool busy() const { return busy_; }

  // "ВКЛЮЧИТЬ": asks for the permission, then leaves, also when the request
  // failed (the failure then goes to the error handler).
  Q_INVOKABLE void enable();
  // "НЕ СЕЙЧАС": remembers the answer, then leaves.
  Q_INVOKABLE void skip();

 Q_SIGNALS:
  void busyChanged();
  // The screen is done; the route gives way to "/main".
  void finished();

 private:
  QCoro::Task<void> requestPermission();
  QCoro::Task<void> dismiss();
  bool start();

  PushService& push_;
  bool busy_ = false;
};

}  // namespace qel
