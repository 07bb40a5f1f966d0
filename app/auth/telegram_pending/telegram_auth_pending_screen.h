// While the user confirms the sign-in in Telegram: a spinning plate and a
// long poll of the backend, three attempts, each on an HTTP client of its
// own so that going back (or the page going away) aborts the one in flight.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>

#include <memory>
#include <string>

namespace qel {

class ApiClient;
class AuthService;
class HttpClient;

class TelegramAuthPendingScreen : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the sign-in flow")
  // The link of the session polled now: the one the screen was opened
  // with, then that of each renewal.
  Q_PROPERTY(QString deepLinkUrl READ deepLinkUrl NOTIFY deepLinkUrlChanged)

 public:
  static constexpr int kAttempts = 3;

  // Starts polling at once.
  TelegramAuthPendingScreen(QString sessionId, QString deepLinkUrl, ApiClient& apiClient,
                            AuthService& authService, QObject* parent = nullptr);
  // Stops the poll and aborts the request in flight.
  ~TelegramAuthPendingScreen() override;

  QString sessionId() const { return sessionId_; }
  QString deepLinkUrl() const { return deepLinkUrl_; }

  // "ВЕРНУТЬСЯ К БОТУ В ТГ".
  Q_INVOKABLE void openTelegram();
  // "Назад".
  Q_INVOKABLE void goBack();

 Q_SIGNALS:
  void succeeded(bool isNewUser);
  void failed();
  void backRequested();
  // The link could not be opened again; the poll goes on.
  void telegramNotFound();
  void deepLinkUrlChanged();

 private:
  QCoro::Task<void> poll();
  // The id of a new deep-link session for the next attempt (its link kept
  // for the bot button), or `polled` when the reply names no session.
  QCoro::Task<std::string> renewSession(std::string polled);
  void stop();
  void dropClient(const std::shared_ptr<HttpClient>& client);

  QString sessionId_;
  QString deepLinkUrl_;
  ApiClient& apiClient_;
  AuthService& authService_;
  bool stopped_ = false;
  std::shared_ptr<HttpClient> client_;
};

}  // namespace qel
