// The root view's state: which screen comes first, decided once per build
// by the bootstrap, the tokens handed to the host once, and the backend
// client of the main screen and everything opened from it.
#pragma once

#include <QObject>
#include <QString>
#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace qel {

class ApiClient;
class ProductQel;

struct BootstrapState {
  bool loggedIn = false;
  bool needsNotificationsPermission = false;
  bool operator==(const BootstrapState&) const = default;
};

class ShellAppState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the root state is made by the application's start")
  Q_PROPERTY(bool waiting READ waiting NOTIFY homeChanged)
  Q_PROPERTY(QString homeRoute READ homeRoute NOTIFY homeChanged)

 public:
  explicit ShellAppState(ProductQel& product, QObject* parent = nullptr);
  ~ShellAppState() override;

  // Every build starts a new bootstrap; the home waits for the newest.
  void build();
  bool waiting() const { return waiting_; }
  // The route the home shows once the bootstrap is over: "/main", "/login"
  // or "/notifications-permission".
  QString homeRoute() const { return homeRoute_; }
  // A missing result (a failed bootstrap) shows the sign-in flow.
  static QString homeRouteFor(const std::optional<BootstrapState>& result);

  // Made on first use and kept for the life of the state.
  ApiClient& apiClient();

  QCoro::Task<BootstrapState> bootstrap();
  // Saves the stored tokens once more, so the host receives them; once per
  // state. Failures are printed and go no further.
  QCoro::Task<void> primeNativeTokensOnce();

 Q_SIGNALS:
  void homeChanged();

 private:
  QCoro::Task<void> runBootstrap(int build);

  ProductQel& product_;
  std::unique_ptr<ApiClient> apiClient_;
  bool nativeTokensPrimed_ = false;
  int builds_ = 0;
  bool waiting_ = true;
  QString homeRoute_;
};

}  // namespace qel
