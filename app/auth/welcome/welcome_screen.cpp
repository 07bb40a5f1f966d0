/*
 * Drives the welcome page: it supplies fixed feature rows, document signals and sizing helpers to
 * the view, and it starts the Telegram sign-in. That start asks the backend for a deep-link
 * session, hands its link to the desktop, then emits either the pending-screen signal or an error
 * signal. A generation counter ties each start to its reply. Each new start takes the next number,
 * and cancelling or switching to e-mail bumps the counter so that a late reply is dropped. The
 * busy flag refuses a second start while one is marked running.
 */
#include "app/auth/welcome/welcome_screen.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/auth/flow/sign_in_reply.h"
#include "app/auth/flow/support_site.h"
#include "app/services/api/api_client.h"
#include "app/services/api/api_errors.h"
#include "app/services/api/telegram_link.h"
#include "app/services/async/spawn.h"
#include "app/services/console/console_line.h"
#include "app/services/errors/stack_trace.h"
#include "app/services/platform/url_opener.h"

namespace qel {
namespace {

// The link goes to the desktop only when it is https or tg:; any other
// counts as not opened.
bool openOutside(const std::string& link) {
  const QString url = QString::fromStdString(link);
  UrlOpener opener;
  // The check runs before the opener is called, so a refused link is logged and reported as not
  // opened. An exception from open() also becomes false, so the caller shows the
  // Telegram-not-found error rather than the generic one.
  if (!opener.canOpen(url, kTelegramLinks)) {
    consoleLine("[TG-AUTH] launchUrl FAILED: refused link " + linkForConsole(link));
    return false;
  }
  try {
    return opener.open(url, kTelegramLinks);
  } catch (...) {
    consoleLine("[TG-AUTH] launchUrl FAILED: " + errorText(std::current_exception()));
    return false;
  }
}

}  // namespace

WelcomeScreen::WelcomeScreen(AuthService& authService, ApiClient& apiClient, QObject* parent)
    : QObject(parent), authService_(authService), apiClient_(apiClient) {}

QVariantList WelcomeScreen::features() const {
  const auto row = [](const char* icon, const char* title, const char* subtitle) {
    return QVariantMap{{QStringLiteral("icon"), QString::fromUtf8(icon)},
                       {QStringLiteral("title"), QString::fromUtf8(title)},
                       {QStringLiteral("subtitle"), QString::fromUtf8(subtitle)}};
  };
  return {row("assets/16x16/flash.svg", "БЕЗ ЛАГОВ И ТОРМОЗОВ", "Максимальная скорость без зависаний"),
          row("assets/24x24/globe.svg", "СЕРВЕРЫ ПО ВСЕМУ МИРУ", "Выбирай нужный тебе"),
          row("assets/24x24/coupon.svg", "НИКАКИХ ПОДПИСОК", "Выбирай нужный тебе тариф")};
}

void WelcomeScreen::loginViaTelegram() {
  // While busy, the tap is ignored. The pre-increment gives this start a number that no earlier
  // start holds.
  if (telegramBusy_) return;
  spawn(startTelegram(++generation_), "WelcomeScreen.loginViaTelegram");
}

void WelcomeScreen::cancelTelegramAuth() {
  // After the bump, a running start finds a stale number once its await returns and leaves without
  // emitting or touching busy, so busy is cleared here instead.
  ++generation_;
  setTelegramBusy(false);
}

void WelcomeScreen::loginViaEmail() {
  cancelTelegramAuth();
  Q_EMIT emailLoginRequested();
}

void WelcomeScreen::openSupport() { openSupportSite(); }

void WelcomeScreen::openTerms() {
  Q_EMIT documentRequested(QStringLiteral("Пользовательское соглашение"),
                           QStringLiteral("assets/docs/Пользовательское соглашение.txt"));
}

void WelcomeScreen::openPrivacy() {
  Q_EMIT documentRequested(QStringLiteral("Политика конфиденциальности"),
                           QStringLiteral("assets/docs/Политика конфиденциальности.txt"));
}

void WelcomeScreen::setTelegramBusy(bool busy) {
  if (telegramBusy_ == busy) return;
  telegramBusy_ = busy;
  Q_EMIT telegramBusyChanged();
}

QCoro::Task<void> WelcomeScreen::startTelegram(uint64_t generation) {
  // The guard lets the code tell, after the await, whether the screen was destroyed meanwhile.
  const QPointer<WelcomeScreen> self(this);
  setTelegramBusy(true);
  std::exception_ptr failure;
  try {
    const Json reply = co_await apiClient_.createDeeplinkSession();
    // If the screen is gone or the start was cancelled, nothing is emitted and busy is left as the
    // canceller set it.
    if (!self || generation != self->generation_) co_return;
    const auto [sessionId, link] = deeplinkSessionOf(reply);
    // A reply missing either the id or the link is treated like any other failure and reported as
    // the generic error below.
    if (sessionId.empty() || link.empty()) throw std::runtime_error("Failed to create session");
    consoleLine("[TG-AUTH] deeplink url=" + linkForConsole(link));
    const bool opened = openOutside(link);
    consoleLine(std::string("[TG-AUTH] launchUrl opened=") + (opened ? "true" : "false"));
    if (opened)
      Q_EMIT telegramPendingRequested(QString::fromStdString(sessionId), QString::fromStdString(link));
    else
      Q_EMIT errorRequested(AuthErrorScreen::Kind::telegramNotFound);
  } catch (...) {
    // The exception is held and handled after the try, so that a request that throws also passes
    // the staleness check first.
    failure = std::current_exception();
  }
  // The object is tested before generation_ is read, because the object may be gone; this check
  // also covers failures thrown before the first one ran.
  if (!self || generation != generation_) co_return;
  if (failure) {
    consoleLine("[TG-AUTH] login flow failed: " + errorText(failure) + "\n" + StackTrace::current().toString());
    Q_EMIT errorRequested(AuthErrorScreen::Kind::generic);
  }
  // Reached by every start that still holds the current number, whether it opened the link, hit
  // not-found or failed.
  setTelegramBusy(false);
}

// Example: a window 425 high gives 0.5, one 1000 high gives 1.0, and 637.5 gives 0.75.
double WelcomeScreen::blockScale(double windowHeight) { return std::clamp(windowHeight / 850.0, 0.5, 1.0); }

int WelcomeScreen::logoSide(double windowHeight) {
  // At scale 0.75, 150 * 0.75 = 112.5, which lround rounds away from zero to 113.
  return static_cast<int>(std::lround(150 * blockScale(windowHeight)));
}

int WelcomeScreen::gapAboveLogo(double windowHeight) {
  return static_cast<int>(std::lround(50 * blockScale(windowHeight)));
}

int WelcomeScreen::gapBelowLogo(double windowHeight) {
  return static_cast<int>(std::lround(56 * blockScale(windowHeight)));
}

int WelcomeScreen::featureGap(double windowHeight) {
  // Example: at height 595 the scale is 0.7, and 32 * 0.7 = 22.4 rounds to 22.
  return static_cast<int>(std::lround(std::clamp(32 * blockScale(windowHeight), 16.0, 32.0)));
}

}  // namespace qel
