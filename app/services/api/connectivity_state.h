// The backend client's view of reachability, as the last fail-over left it.
#pragma once

#include <QObject>

#include <string>

namespace qel {

enum class ApiConnectivityState { ok, noInternet, regularBlocked, whitelistBlocked, usingWhitelist };

// "ok", "noInternet", ...
const char* stateName(ApiConnectivityState state);
// "ApiConnectivityState.ok", ...
std::string stateText(ApiConnectivityState state);

// An observable value: listeners hear of changes only.
class ConnectivityNotifier : public QObject {
  Q_OBJECT

 public:
  ApiConnectivityState value() const { return value_; }
  // Answers whether the value changed (and listeners were told).
  bool set(ApiConnectivityState state);

 Q_SIGNALS:
  void changed(qel::ApiConnectivityState state);

 private:
  ApiConnectivityState value_ = ApiConnectivityState::ok;
};

}  // namespace qel
