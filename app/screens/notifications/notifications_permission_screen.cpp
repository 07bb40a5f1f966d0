#include "app/screens/notifications/notifications_permission_screen.h"

#include <QPointer>

#include <exception>

#include "app/services/async/spawn.h"
#include "app/services/profile/push_service.h"

namespace qel {

NotificationsPermissionScreen::NotificationsPermissionScreen(PushService& push, QObject* parent)
    : QObject(parent), push_(push) {}

bool NotificationsPermissionScreen::start() {
  if (busy_) return false;
  // Never cleared: the screen is left either way.
  busy_ = true;
  Q_EMIT busyChanged();
  return true;
}

void NotificationsPermissionScreen::enable() {
  if (start()) spawn(requestPermission(), "NotificationsPermissionScreen.enable");
}

QCoro::Task<void> NotificationsPermissionScreen::requestPermission() {
  const QPointer<NotificationsPermissionScreen> self(this);
  std::exception_ptr failure;
  try {
    co_await push_.requestPermissionAndStart();
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) Q_EMIT self->finished();
  if (failure) std::rethrow_exception(failure);
}

void NotificationsPermissionScreen::skip() {
  if (start()) spawn(dismiss(), "NotificationsPermissionScreen.skip");
}

QCoro::Task<void> NotificationsPermissionScreen::dismiss() {
  // A store that fails must not keep the user on a prompt whose buttons no
  // longer act: the screen is left, and the failure reported.
  std::exception_ptr failure;
  try {
    push_.markPrePermissionDismissed();
  } catch (...) {
    failure = std::current_exception();
  }
  Q_EMIT finished();
  if (failure) std::rethrow_exception(failure);
  co_return;
}

}  // namespace qel
