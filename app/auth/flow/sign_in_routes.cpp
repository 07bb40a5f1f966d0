/*
 * Builds each sign-in page's controller and route and wires the page's signals to the navigator.
 * Welcome leads to the Telegram pending, error, e-mail login or document page, and e-mail login
 * leads to the code page. The code and pending pages lead to the success page, whose continue
 * brings up the main route. Lambdas that build further routes capture the context by value,
 * copying its three references, because the context parameter is gone once the builder returns.
 */
#include "app/auth/flow/sign_in_routes.h"

#include <QString>
#include <QVariantMap>

#include <memory>

#include "app/auth/email_code/email_code_screen.h"
#include "app/auth/email_login/email_login_screen.h"
#include "app/auth/error/auth_error_screen.h"
#include "app/auth/success/auth_success_screen.h"
#include "app/auth/telegram_pending/telegram_auth_pending_screen.h"
#include "app/auth/welcome/welcome_screen.h"
#include "app/services/auth/qel_auth_provider.h"
#include "app/shell/kit/snack_bars.h"
#include "app/shell/legal_documents.h"
#include "app/shell/navigator/navigator.h"
#include "app/shell/navigator/own_route.h"
#include "app/shell/navigator/route_table.h"

namespace qel {
namespace {

// Every view is looked up under the same qrc auth prefix; the path names the page's file below it.
QUrl viewOf(const char* path) { return QUrl(QStringLiteral("qrc:/qt/qml/Qel/auth/") + QString::fromUtf8(path)); }

RouteSpec errorRoute(const SignInContext& c, AuthErrorScreen::Kind kind) {
  auto page = std::make_unique<AuthErrorScreen>(kind);
  Navigator& navigator = c.navigator;
  // raw is taken before the page moves into the RouteSpec; moving a unique_ptr does not move the
  // object, so raw still points at the page.
  const AuthErrorScreen* raw = page.get();
  QObject::connect(raw, &AuthErrorScreen::backRequested, raw, [&navigator, raw] { closeOwn(navigator, raw); });
  return RouteSpec::page("auth-error", viewOf("error/AuthErrorScreen.qml"), std::move(page));
}

RouteSpec successRoute(const SignInContext& c, bool isNewUser, const char* method) {
  auto page = std::make_unique<AuthSuccessScreen>(isNewUser, QString::fromUtf8(method));
  Navigator& navigator = c.navigator;
  const AuthSuccessScreen* raw = page.get();
  QObject::connect(raw, &AuthSuccessScreen::continueRequested, raw, [&navigator, raw] {
    // The success page gives way to the main route built from the navigator's route table.
    replaceOwn(navigator, raw, navigator.table().build(RouteTable::kMain));
  });
  return RouteSpec::pinnedPage("auth-success", viewOf("success/AuthSuccessScreen.qml"), std::move(page));
}

RouteSpec pendingRoute(const SignInContext& c, const QString& sessionId, const QString& link) {
  auto page = std::make_unique<TelegramAuthPendingScreen>(sessionId, link, c.apiClient, c.authService);
  Navigator& navigator = c.navigator;
  const TelegramAuthPendingScreen* raw = page.get();
  // A confirmed session turns the pending page into the success page, tagged "telegram" for the
  // attribution log.
  QObject::connect(raw, &TelegramAuthPendingScreen::succeeded, raw, [c, raw](bool isNewUser) {
    replaceOwn(c.navigator, raw, successRoute(c, isNewUser, "telegram"));
  });
  // Any failure of the polling shows the generic error page in the pending page's place.
  QObject::connect(raw, &TelegramAuthPendingScreen::failed, raw, [c, raw] {
    replaceOwn(c.navigator, raw, errorRoute(c, AuthErrorScreen::Kind::generic));
  });
  QObject::connect(raw, &TelegramAuthPendingScreen::backRequested, raw,
                   [&navigator, raw] { closeOwn(navigator, raw); });
  // Only a snack bar is shown; the pending page stays up.
  QObject::connect(raw, &TelegramAuthPendingScreen::telegramNotFound, raw, [] {
    SnackBars::instance().show(QStringLiteral("Telegram не найден — установите приложение"));
  });
  return RouteSpec::page("auth-telegram-pending", viewOf("telegram_pending/TelegramAuthPendingScreen.qml"),
                         std::move(page));
}

RouteSpec emailCodeRoute(const SignInContext& c, const QString& email, const QString& challengeId) {
  auto page = std::make_unique<EmailCodeScreen>(email, challengeId, c.authService, c.apiClient);
  Navigator& navigator = c.navigator;
  const EmailCodeScreen* raw = page.get();
  QObject::connect(raw, &EmailCodeScreen::backRequested, raw, [&navigator, raw] { closeOwn(navigator, raw); });
  // The e-mail road leaves only the success page behind.
  QObject::connect(raw, &EmailCodeScreen::signedIn, raw, [c](bool isNewUser) {
    // isNewUser is passed on to the success page's greeting, tagged "email".
    c.navigator.pushRemovingAll(successRoute(c, isNewUser, "email"));
  });
  return RouteSpec::page("auth-email-code", viewOf("email_code/EmailCodeScreen.qml"), std::move(page));
}

RouteSpec emailLoginRoute(const SignInContext& c) {
  auto page = std::make_unique<EmailLoginScreen>(c.authService, c.apiClient);
  Navigator& navigator = c.navigator;
  const EmailLoginScreen* raw = page.get();
  QObject::connect(raw, &EmailLoginScreen::backRequested, raw, [&navigator, raw] { closeOwn(navigator, raw); });
  QObject::connect(raw, &EmailLoginScreen::codeSent, raw, [c](const QString& email, const QString& challengeId) {
    // The code page goes on top of the login page, so going back from it returns to the address as
    // typed.
    c.navigator.push(emailCodeRoute(c, email, challengeId));
  });
  RouteSpec spec = RouteSpec::page("auth-email", viewOf("email_login/EmailLoginScreen.qml"), std::move(page));
  // "Назад" leaves on purpose; a key does not throw a typed address away.
  spec.popVeto = [raw] { return !raw->email().isEmpty(); };
  // With an empty field the veto gives false and the page pops as usual.
  return spec;
}

}  // namespace

RouteSpec welcomeRoute(const SignInContext& c) {
  auto page = std::make_unique<WelcomeScreen>(c.authService, c.apiClient);
  const WelcomeScreen* raw = page.get();
  QObject::connect(raw, &WelcomeScreen::telegramPendingRequested, raw,
                   [c](const QString& sessionId, const QString& link) {
                     c.navigator.push(pendingRoute(c, sessionId, link));
                   });
  QObject::connect(raw, &WelcomeScreen::errorRequested, raw,
                   [c](AuthErrorScreen::Kind kind) { c.navigator.push(errorRoute(c, kind)); });
  QObject::connect(raw, &WelcomeScreen::emailLoginRequested, raw, [c] { c.navigator.push(emailLoginRoute(c)); });
  QObject::connect(raw, &WelcomeScreen::documentRequested, raw, [c](const QString& title, const QString& asset) {
    // Documents open through the named route, with their title and asset as arguments.
    c.navigator.pushNamed(QString::fromLatin1(kDocumentRoute),
                          QVariant::fromValue(DocumentRouteArguments{title, asset}));
  });
  return RouteSpec::pinnedPage(RouteTable::kLogin, viewOf("welcome/WelcomeScreen.qml"), std::move(page));
}

RouteSpec buildAuthFlow(QelAuthProvider& provider, Navigator& navigator) {
  // The context borrows the provider's services and the navigator, and the routes' lambdas keep
  // those references, so all three must outlive the flow's pages.
  return welcomeRoute({provider.authService(), provider.apiClient(), navigator});
}

}  // namespace qel
