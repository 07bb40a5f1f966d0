// The account menu of a signed-in user, shown as a sheet over the main
// screen: linked sign-in providers with Telegram and e-mail linking, the
// days left, statistics, the legal documents, support, logs, logout,
// account deletion and the version line, whose triple tap opens the hidden
// debug log page. It stores nothing: providers come from the profile cache,
// the rest from the main screen's fields and callbacks.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/api/reply_reader.h"
#include "app/services/async/scheduler.h"
#include "app/shell/kit/tap_burst.h"
#include "app/shell/navigator/route.h"
#include "app/widgets/menu_drawer/menu_routes.h"

namespace qel {

class ApiClient;
class Navigator;
struct LegalDocument;
class ProfileCacheService;
class StatsService;

struct MenuDrawerSetup {
  Navigator& navigator;
  ApiClient& apiClient;
  ProfileCacheService& profiles;
  StatsService& stats;
  // The main screen closes the menu and logs the user out.
  std::function<void()> onLogout;
  int64_t daysLeft = 0;
  bool hasActiveSubscription = false;
  // Opens the main screen's tariff sheet.
  std::function<void()> onOpenTariffs;
  // The providers the main screen knew when it opened the menu.
  std::vector<Json> providers;
  // The main screen's profile reload.
  AsyncAction onRefreshProfile;
  AsyncAction onConfigOverrideChanged;
};

class MenuDrawer : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the menu's route")
  Q_PROPERTY(bool telegramLinked READ telegramLinked NOTIFY providersChanged)
  Q_PROPERTY(QString telegramTitle READ telegramTitle NOTIFY providersChanged)
  Q_PROPERTY(bool emailLinked READ emailLinked NOTIFY providersChanged)
  Q_PROPERTY(QString emailTitle READ emailTitle NOTIFY providersChanged)
  Q_PROPERTY(bool appleLinked READ appleLinked NOTIFY providersChanged)
  // "telegram" or "email" while that link runs, else "".
  Q_PROPERTY(QString linking READ linking NOTIFY linkingChanged)
  Q_PROPERTY(QString balanceText READ balanceText CONSTANT)
  Q_PROPERTY(bool balanceLow READ balanceLow CONSTANT)
  Q_PROPERTY(QString versionText READ versionText CONSTANT)
  Q_PROPERTY(QString supportEmail READ supportEmail CONSTANT)

 public:
  // The longest wait for the Telegram link to be confirmed.
  static constexpr Millis kTelegramLinkLimit{90000};
  // The longest pause between two taps of the version gesture.
  static constexpr Millis kVersionTapWindow{800};

  explicit MenuDrawer(MenuDrawerSetup setup, QObject* parent = nullptr);
  ~MenuDrawer() override;

  const std::vector<Json>& providers() const { return providers_; }
  bool telegramLinked() const;
  QString telegramTitle() const;
  bool emailLinked() const;
  QString emailTitle() const;
  bool appleLinked() const;
  QString linking() const { return linking_; }
  QString balanceText() const;
  bool balanceLow() const;
  QString versionText() const;
  QString supportEmail() const;
  // The linked address; none when there is none or it is empty.
  std::optional<std::string> emailAddress() const;

  Q_INVOKABLE void linkTelegram();
  Q_INVOKABLE void linkEmail();
  // "ПРОДЛИТЬ": the menu closes, then the tariff sheet opens.
  Q_INVOKABLE void renew();
  Q_INVOKABLE void openStats();
  Q_INVOKABLE void openPrivacyPolicy();
  Q_INVOKABLE void openTermsOfUse();
  Q_INVOKABLE void openSupport();
  Q_INVOKABLE void openEmailSupport();
  Q_INVOKABLE void sendLogs();
  Q_INVOKABLE void showLogoutConfirmation();
  // "УДАЛИТЬ АККАУНТ": warning, final confirmation, code sheet.
  Q_INVOKABLE void showDeleteAccountWarning();
  Q_INVOKABLE void onVersionTap();

 Q_SIGNALS:
  void providersChanged();
  void linkingChanged();

 private:
  void onProfileCacheChanged();
  void setLinking(const QString& provider);
  QCoro::Task<void> runTelegramLink();
  QCoro::Task<void> runEmailLink();
  void showDeleteAccountFinalConfirm(const std::string& email);
  void initiateAccountDeletion(const std::string& email);
  QCoro::Task<void> requestDeletionCode(std::string email);
  void showDeleteAccountCodeInput(const std::string& email, const std::string& challengeId);
  // The navigator's route of that name; none while the table lacks it.
  void pushNamed(const char* name);
  void openDocument(const LegalDocument& document);

  MenuDrawerSetup setup_;
  std::vector<Json> providers_;
  QString linking_;
  bool requestingDeletion_ = false;
  TapBurst versionTaps_;
};

// The menu as a sheet over the main screen.
RouteSpec menuDrawerRoute(MenuDrawerSetup setup);

}  // namespace qel
