/*
 * Picks the greeting by isNewUser. At construction it reports a new user's registration, with its
 * sign-in method, to the attribution service. continueToMain only emits continueRequested.
 */
#include "app/auth/success/auth_success_screen.h"

#include "app/services/analytics/attribution_service.h"

namespace qel {

AuthSuccessScreen::AuthSuccessScreen(bool isNewUser, QString method, QObject* parent)
    : QObject(parent), isNewUser_(isNewUser), method_(std::move(method)) {
  // This is logged once for each page built.
  if (isNewUser_)
    AttributionService::instance().logRegistration(method_.isEmpty() ? "unknown" : method_.toStdString());
}

QString AuthSuccessScreen::text() const {
  return isNewUser_ ? QStringLiteral("У тебя есть 3 дня бесплатного доступа — пользуйся как хочешь")
                    : QStringLiteral("Добро пожаловать обратно — погнали!");
}

void AuthSuccessScreen::continueToMain() { Q_EMIT continueRequested(); }

}  // namespace qel
