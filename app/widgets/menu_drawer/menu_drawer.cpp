/*
 * Backs the account menu sheet. providers_ mirrors the profile cache and drives the linked flags
 * and titles, while linking, logout and account deletion run as pushed sheets or spawned
 * coroutines. Telegram linking creates a deeplink session, opens its URL and waits on a session
 * subscription for at most kTelegramLinkLimit; e-mail linking awaits EmailAddSheet's result; both
 * then refresh the profile. Deletion chains two confirmation sheets, a code request and a code
 * sheet whose success calls the logout callback. Coroutines take references from setup_ before
 * awaiting and touch the drawer only through a QPointer.
 */
#include "app/widgets/menu_drawer/menu_drawer.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "app/auth/flow/sign_in_reply.h"
#include "app/auth/flow/support_site.h"
#include "app/services/api/api_client.h"
#include "app/services/api/api_errors.h"
#include "app/services/api/app_info.h"
#include "app/services/api/telegram_link.h"
#include "app/services/async/spawn.h"
#include "app/services/console/console_line.h"
#include "app/services/net/http_client.h"
#include "app/services/platform/url_opener.h"
#include "app/services/profile/profile_cache_service.h"
#include "app/shell/kit/snack_bars.h"
#include "app/shell/legal_documents.h"
#include "app/shell/navigator/navigator.h"
#include "app/shell/navigator/own_route.h"
#include "app/shell/shell_strings.h"
#include "app/widgets/menu_drawer/delete_account_code_sheet.h"
#include "app/widgets/menu_drawer/email_add_sheet.h"
#include "app/widgets/menu_drawer/menu_confirm_sheet.h"

namespace qel {
namespace {

// Matched against each provider object's "type" field; kLinkSucceeded is the session status that
// counts as a completed Telegram link.
constexpr char kTelegram[] = "EXTERNAL_PROVIDER_TYPE_TELEGRAM";
constexpr char kMail[] = "EXTERNAL_PROVIDER_TYPE_MAIL";
constexpr char kApple[] = "EXTERNAL_PROVIDER_TYPE_APPLE";
constexpr char kLinkSucceeded[] = "SESSION_UPDATE_STATUS_SUCCESS";

// Example: "MenuDrawer.qml" yields the folder prefix followed by that file name.
QUrl viewOf(const char* file) {
  return QUrl(QStringLiteral("qrc:/qt/qml/Qel/widgets/menu_drawer/") + QString::fromLatin1(file));
}

// An object without "type" never matches, and an empty list gives false.
bool hasProvider(const std::vector<Json>& providers, const char* type) {
  return std::any_of(providers.begin(), providers.end(), [type](const Json& provider) {
    const auto kind = provider.find("type");
    return kind != provider.end() && *kind == type;
  });
}

// Where the backend put the Telegram link's session: "result" when it has
// one, else the reply itself, for the session and the link each.
struct LinkSession {
  std::string id;
  std::string url;
};

// Example: {"result":{"url":u},"session":{"id":i}}. The result has no "session", so the id comes
// from the reply's session, while the url comes from the result.
LinkSession linkSessionOf(const Json& reply) {
  const Json& data = resultOf(reply);
  const Json& holder = data.contains("session") ? data : reply;
  LinkSession session;
  if (holder.contains("session")) session.id = textMember(holder.at("session"), "id");
  session.url = data.contains("url") ? textMember(data, "url") : textMember(reply, "url");
  // Only https and tg: links leave the program; any other is no link.
  if (session.id.empty() || session.url.empty() ||
      !UrlOpener().canOpen(QString::fromStdString(session.url), kTelegramLinks))
    throw std::runtime_error("Failed to create session");
  return session;
}

// The Telegram link is waited for at most `limit`; then its client is
// closed, which ends the wait as an abort: no fail-over, no change of the
// backend's reachability.
QCoro::Task<Json> awaitLink(ApiClient& api, std::string sessionId, Millis limit) {
  // The client is shared with the timer's callback, so the timer can close it while the
  // subscription still uses it.
  const auto client = std::make_shared<HttpClient>();
  // The timer lives in the coroutine frame until the subscription returns, either with a reply or
  // after the close.
  const std::unique_ptr<Timer> deadline = Scheduler::current().singleShot(limit, [client] { client->close(); });
  co_return co_await api.subscribeToSessionAuthenticated(std::move(sessionId), client);
}

// "challenge_id" of the reply's "result" when it has one, else of the reply.
std::string deletionChallengeOf(const Json& reply) {
  // A "result" that is not an object yields no id and so throws, as does an absent or empty
  // challenge_id.
  const Json& data = reply.contains("result") ? reply.at("result") : reply;
  const std::string id = data.is_object() ? textMember(data, "challenge_id") : std::string();
  if (id.empty()) throw std::runtime_error("challenge_id missing in response");
  return id;
}

}  // namespace

// versionTaps_ is built with a count of 3 and the tap window and opens the debug log route. Cached
// providers win over those the main screen passed in, which are used only while the cache holds no
// profile.
MenuDrawer::MenuDrawer(MenuDrawerSetup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), versionTaps_(3, kVersionTapWindow, [this] { pushNamed(kDebugLogRoute); }) {
  const std::optional<ProfileData>& cached = setup_.profiles.profile();
  providers_ = cached ? cached->providers : setup_.providers;
  connect(&setup_.profiles, &ProfileCacheService::profileChanged, this, &MenuDrawer::onProfileCacheChanged);
}

MenuDrawer::~MenuDrawer() = default;

// Unlike the constructor, an emptied cache empties providers_ rather than falling back to
// setup_.providers.
void MenuDrawer::onProfileCacheChanged() {
  const std::optional<ProfileData>& cached = setup_.profiles.profile();
  providers_ = cached ? cached->providers : std::vector<Json>{};
  Q_EMIT providersChanged();
}

bool MenuDrawer::telegramLinked() const { return hasProvider(providers_, kTelegram); }

QString MenuDrawer::telegramTitle() const {
  if (!telegramLinked()) return QStringLiteral("Привязать Telegram");
  // A ProfileData built from providers_ alone reuses its username lookup; a linked account without
  // a username shows the plain provider name.
  const std::optional<std::string> name = ProfileData{std::nullopt, providers_}.telegramUsername();
  return name ? QString::fromStdString(*name) : QStringLiteral("Telegram");
}

bool MenuDrawer::emailLinked() const { return hasProvider(providers_, kMail); }

// Reads the address through the same ProfileData lookup as the Telegram title.
std::optional<std::string> MenuDrawer::emailAddress() const { return ProfileData{std::nullopt, providers_}.email(); }

QString MenuDrawer::emailTitle() const {
  if (!emailLinked()) return QStringLiteral("Добавить почту");
  const std::optional<std::string> address = emailAddress();
  return address ? QString::fromStdString(*address) : QStringLiteral("Почта");
}

bool MenuDrawer::appleLinked() const { return hasProvider(providers_, kApple); }

QString MenuDrawer::balanceText() const {
  // Without an active subscription the balance reads 0 days, whatever daysLeft holds; the word
  // form follows the number.
  const int64_t days = setup_.hasActiveSubscription ? setup_.daysLeft : 0;
  return QString::number(days) + QLatin1Char(' ') + ShellStrings::_daysWord(days);
}

// Low below 3 days, so 2 days left is low and 3 is not; it is always low without a subscription.
bool MenuDrawer::balanceLow() const { return !setup_.hasActiveSubscription || setup_.daysLeft < 3; }

QString MenuDrawer::versionText() const {
  return QStringLiteral("Версия приложения: v.") + QString::fromStdString(AppInfo::version()) +
         QStringLiteral("     Build ") + QString::fromStdString(AppInfo::build());
}

QString MenuDrawer::supportEmail() const { return supportEmailAddress(); }

void MenuDrawer::setLinking(const QString& provider) {
  if (linking_ == provider) return;
  linking_ = provider;
  Q_EMIT linkingChanged();
}

void MenuDrawer::linkTelegram() {
  // No new link starts while one runs, and none once Telegram is already linked.
  if (!linking_.isEmpty() || telegramLinked()) return;
  setLinking(QStringLiteral("telegram"));
  spawn(runTelegramLink(), "MenuDrawer.linkTelegram");
}

QCoro::Task<void> MenuDrawer::runTelegramLink() {
  const QPointer<MenuDrawer> self(this);
  // A link confirmed after the menu closed still refreshes the profile.
  ApiClient& api = setup_.apiClient;
  ProfileCacheService& profiles = setup_.profiles;
  const AsyncAction refreshProfile = setup_.onRefreshProfile;
  std::exception_ptr failure;
  try {
    // linkSessionOf throws on a missing id or url, or on a url that cannot be opened, and the
    // catch below handles it.
    const LinkSession session = linkSessionOf(co_await api.createDeeplinkSessionAuthenticated());
    try {
      UrlOpener().open(QString::fromStdString(session.url), kTelegramLinks);
    } catch (...) {
      // Whether the link opened does not matter: the wait says.
    }
    const Json reply = co_await awaitLink(api, session.id, kTelegramLinkLimit);
    // A reply with any status other than the success value ends the link with no message.
    if (textMember(reply, "status") == kLinkSucceeded) {
      // The cache refresh is awaited before the main screen's reload is spawned. The cache's
      // profileChanged then updates providers_ if the drawer still exists.
      co_await profiles.refresh();
      if (refreshProfile) spawn(refreshProfile(), "MenuDrawer.onRefreshProfile");
      if (self) SnackBars::instance().show(QStringLiteral("Telegram привязан"));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    consoleLine("[MenuDrawer] TG linking error: " + errorText(failure));
    if (self) SnackBars::instance().show(QStringLiteral("Не удалось привязать Telegram"));
  }
  // linking_ clears on every path: success, silent non-success or failure.
  if (self) self->setLinking({});
}

void MenuDrawer::linkEmail() {
  // linking_ stays empty while the sheet is open; it is set only for the refresh after a
  // successful result.
  if (!linking_.isEmpty() || emailLinked()) return;
  spawn(runEmailLink(), "MenuDrawer.linkEmail");
}

QCoro::Task<void> MenuDrawer::runEmailLink() {
  const QPointer<MenuDrawer> self(this);
  Navigator& navigator = setup_.navigator;
  ProfileCacheService& profiles = setup_.profiles;
  const AsyncAction refreshProfile = setup_.onRefreshProfile;
  auto sheet = std::make_unique<EmailAddSheet>(setup_.apiClient);
  const EmailAddSheet* raw = sheet.get();
  // The connection's context is the sheet itself, so it ends with the sheet. On finished, the
  // sheet's own route is closed with the sheet's result.
  QObject::connect(raw, &EmailAddSheet::finished, raw,
                   [&navigator, raw](const QVariant& result) { closeOwn(navigator, raw, result); });
  const QVariant result =
      co_await navigator.pushForResult(RouteSpec::sheet(QStringLiteral("email-add"), viewOf("EmailAddSheet.qml"),
                                                         std::move(sheet)));
  // Only an exact true continues; leaving the sheet gives an empty value and ends here.
  if (!self || result != QVariant(true)) co_return;
  self->setLinking(QStringLiteral("email"));
  // The cache prints its own failures and never throws.
  co_await profiles.refresh();
  if (refreshProfile) spawn(refreshProfile(), "MenuDrawer.onRefreshProfile");
  // If the drawer closed during the refresh, linking_ is not cleared and no snack bar is shown.
  if (!self) co_return;
  self->setLinking({});
  SnackBars::instance().show(QStringLiteral("Почта привязана"));
}

void MenuDrawer::renew() {
  // The drawer's own route is closed before the tariff callback runs.
  closeOwn(setup_.navigator, this);
  if (setup_.onOpenTariffs) setup_.onOpenTariffs();
}

void MenuDrawer::openStats() { pushNamed(kStatsRoute); }

void MenuDrawer::openPrivacyPolicy() { openDocument(kPrivacyPolicy); }

void MenuDrawer::openTermsOfUse() { openDocument(kTermsOfUse); }

void MenuDrawer::openSupport() { openSupportSite(); }

void MenuDrawer::openEmailSupport() { openSupportMail(); }

void MenuDrawer::pushNamed(const char* name) {
  // Pointers into setup_ for the API client and statistics, plus the config callback, reach the
  // route builders as a MenuRouteArguments QVariant.
  const MenuRouteArguments arguments{&setup_.apiClient, setup_.onConfigOverrideChanged, &setup_.stats};
  setup_.navigator.pushNamed(QString::fromLatin1(name), QVariant::fromValue(arguments));
}

void MenuDrawer::openDocument(const LegalDocument& document) {
  setup_.navigator.pushNamed(QString::fromLatin1(kDocumentRoute),
                             QVariant::fromValue(DocumentRouteArguments::of(document)));
}

void MenuDrawer::sendLogs() { pushNamed(kSendLogsRoute); }

void MenuDrawer::onVersionTap() { versionTaps_.tap(); }

void MenuDrawer::showLogoutConfirmation() {
  // Confirming calls setup_.onLogout. There is no body text, danger is false and floating keeps
  // its default of false.
  MenuConfirmSheet::Texts texts{QStringLiteral("ТОЧНО НАДО ВЫЙТИ?"), {}, QStringLiteral("ОСТАТЬСЯ"),
                                QStringLiteral("ВЫЙТИ"), false};
  setup_.navigator.push(RouteSpec::sheet(QStringLiteral("logout-confirm"), viewOf("MenuConfirmSheet.qml"),
                                         std::make_unique<MenuConfirmSheet>(std::move(texts), setup_.onLogout)));
}

void MenuDrawer::showDeleteAccountWarning() {
  const std::optional<std::string> email = emailAddress();
  // Deletion needs a linked address because the code goes to it; without one, only a snack bar
  // appears.
  if (!email) {
    SnackBars::instance().show(QStringLiteral("Привяжите почту, чтобы удалить аккаунт"));
    return;
  }
  MenuConfirmSheet::Texts texts{
      QStringLiteral("УДАЛИТЬ АККАУНТ?"),
      QStringLiteral("Аккаунт будет удалён через 14 дней. В течение этого срока его можно восстановить — напишите на ") +
          supportEmailAddress() +
          QStringLiteral(".\n\nПодписка не возобновится автоматически. После удаления данные восстановить нельзя."),
      QStringLiteral("ОТМЕНА"), QStringLiteral("ПРОДОЛЖИТЬ"), true, true};
  const QPointer<MenuDrawer> self(this);
  // The address is copied into the callback and the drawer is held by QPointer, so a confirm after
  // the drawer closed does nothing.
  auto onConfirm = [self, address = *email] {
    if (self) self->showDeleteAccountFinalConfirm(address);
  };
  setup_.navigator.push(RouteSpec::sheet(QStringLiteral("delete-warning"), viewOf("MenuConfirmSheet.qml"),
                                         std::make_unique<MenuConfirmSheet>(std::move(texts), onConfirm)));
}

void MenuDrawer::showDeleteAccountFinalConfirm(const std::string& email) {
  MenuConfirmSheet::Texts texts{
      QStringLiteral("ТОЧНО УДАЛИТЬ?"),
      QStringLiteral("На ") + QString::fromStdString(email) +
          QStringLiteral(" придёт код подтверждения. После ввода кода аккаунт уйдёт на удаление (14 дней до полной "
                         "очистки)."),
      QStringLiteral("ОТМЕНА"), QStringLiteral("ОТПРАВИТЬ КОД"), true, true};
  const QPointer<MenuDrawer> self(this);
  // The e-mail is copied into the callback, so it does not depend on the caller's string.
  auto onConfirm = [self, email] {
    if (self) self->initiateAccountDeletion(email);
  };
  setup_.navigator.push(RouteSpec::sheet(QStringLiteral("delete-confirm"), viewOf("MenuConfirmSheet.qml"),
                                         std::make_unique<MenuConfirmSheet>(std::move(texts), onConfirm)));
}

void MenuDrawer::initiateAccountDeletion(const std::string& email) {
  // One request at a time, however often the button is pressed.
  if (requestingDeletion_) return;
  requestingDeletion_ = true;
  spawn(requestDeletionCode(email), "MenuDrawer.initiateAccountDeletion");
}

QCoro::Task<void> MenuDrawer::requestDeletionCode(std::string email) {
  const QPointer<MenuDrawer> self(this);
  std::exception_ptr failure;
  std::string challengeId;
  try {
    challengeId = deletionChallengeOf(co_await setup_.apiClient.requestAccountDeletion(email));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) consoleLine("[MenuDrawer] requestAccountDeletion failed: " + errorText(failure));
  // requestingDeletion_ is reset only on a live drawer; a destroyed drawer needs no reset.
  if (!self) co_return;
  self->requestingDeletion_ = false;
  if (failure) {
    // Unlike the e-mail sheet, this snack bar appends the failure's own text.
    SnackBars::instance().show(QStringLiteral("Не удалось отправить код: ") + QString::fromStdString(errorText(failure)));
    co_return;
  }
  // The challenge id is handed to the code sheet together with the address it went to.
  self->showDeleteAccountCodeInput(email, challengeId);
}

void MenuDrawer::showDeleteAccountCodeInput(const std::string& email, const std::string& challengeId) {
  Navigator& navigator = setup_.navigator;
  // The logout goes ahead once the account is deleted, whether or not the
  // sheet or the drawer is still open by then: the main screen's logout
  // needs neither.
  auto onDeleted = [nav = QPointer<Navigator>(&navigator), logout = setup_.onLogout](DeleteAccountCodeSheet* sheet) {
    // nav is a QPointer, so a navigator already gone skips the closing but still logs out.
    if (nav && sheet) closeOwn(*nav, sheet);
    if (logout) logout();
  };
  navigator.push(RouteSpec::sheet(QStringLiteral("delete-code"), viewOf("DeleteAccountCodeSheet.qml"),
                                  std::make_unique<DeleteAccountCodeSheet>(QString::fromStdString(email), challengeId,
                                                                           setup_.apiClient, std::move(onDeleted))));
}

RouteSpec menuDrawerRoute(MenuDrawerSetup setup) {
  // The drawer object is created here and moved into the sheet route.
  return RouteSpec::sheet(QStringLiteral("menu-drawer"), viewOf("MenuDrawer.qml"),
                          std::make_unique<MenuDrawer>(std::move(setup)));
}

}  // namespace qel
