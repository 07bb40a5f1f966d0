// The first page of the sign-in flow: the service in three lines, the legal
// documents, and the two ways in, by e-mail and by Telegram.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QVariantList>

#include <cstdint>

#include "app/auth/error/auth_error_screen.h"

namespace qel {

class ApiClient;
class AuthService;

class WelcomeScreen : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the sign-in flow")
  Q_PROPERTY(bool telegramBusy READ telegramBusy NOTIFY telegramBusyChanged)
  // {"icon", "title", "subtitle"} per row.
  Q_PROPERTY(QVariantList features READ features CONSTANT)

 public:
  WelcomeScreen(AuthService& authService, ApiClient& apiClient, QObject* parent = nullptr);

  AuthService& authService() { return authService_; }
  ApiClient& apiClient() { return apiClient_; }
  bool telegramBusy() const { return telegramBusy_; }
  QVariantList features() const;

  Q_INVOKABLE void loginViaTelegram();
  Q_INVOKABLE void loginViaEmail();
  Q_INVOKABLE void openSupport();
  Q_INVOKABLE void openTerms();
  Q_INVOKABLE void openPrivacy();

  // The upper block follows the window height: scale clamp(h / 850, 0.5, 1).
  Q_INVOKABLE static double blockScale(double windowHeight);
  Q_INVOKABLE static int logoSide(double windowHeight);
  Q_INVOKABLE static int gapAboveLogo(double windowHeight);
  Q_INVOKABLE static int gapBelowLogo(double windowHeight);
  Q_INVOKABLE static int featureGap(double windowHeight);

 Q_SIGNALS:
  void telegramBusyChanged();
  void telegramPendingRequested(const QString& sessionId, const QString& link);
  void errorRequested(qel::AuthErrorScreen::Kind kind);
  void emailLoginRequested();
  void documentRequested(const QString& title, const QString& asset);

 private:
  QCoro::Task<void> startTelegram(uint64_t generation);
  // Abandons the running start: its reply, whenever it comes, acts no more.
  void cancelTelegramAuth();
  void setTelegramBusy(bool busy);

  AuthService& authService_;
  ApiClient& apiClient_;
  bool telegramBusy_ = false;
  // Each start takes the next number; a reply acts only while its number is
  // still the current one.
  uint64_t generation_ = 0;
};

}  // namespace qel
