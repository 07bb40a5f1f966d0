/*
 * Derives the page's texts and button from the kind. generic gets the support texts and a button
 * that opens the support site. telegramNotFound gets a back button whose action emits
 * backRequested, as goBack does.
 */
#include "app/auth/error/auth_error_screen.h"

#include "app/auth/flow/support_site.h"

namespace qel {

AuthErrorScreen::AuthErrorScreen(Kind kind, QObject* parent) : QObject(parent), kind_(kind) {}

QString AuthErrorScreen::title() const {
  return kind_ == Kind::generic ? QStringLiteral("ЧТО-ТО ПОШЛО НЕ ТАК") : QStringLiteral("TELEGRAM НЕ НАЙДЕН");
}

QString AuthErrorScreen::subtitle() const {
  return kind_ == Kind::generic ? QStringLiteral("Напиши в поддержку — разберёмся")
                                : QStringLiteral("Воспользуйтесь другим способом входа");
}

QString AuthErrorScreen::buttonText() const {
  return showSupport() ? QStringLiteral("НАПИСАТЬ В ПОДДЕРЖКУ") : QStringLiteral("ВЕРНУТЬСЯ НАЗАД");
}

// The choice follows showSupport, so it always matches buttonText.
void AuthErrorScreen::mainAction() {
  if (showSupport())
    openSupportSite();
  else
    goBack();
}

void AuthErrorScreen::goBack() { Q_EMIT backRequested(); }

}  // namespace qel
