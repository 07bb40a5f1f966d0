/*
 * Names the connectivity states for logs, and keeps the current state in a notifier that emits its
 * signal only when the value really changes.
 */
#include "app/services/api/connectivity_state.h"

namespace qel {

const char* stateName(ApiConnectivityState state) {
  switch (state) {
    case ApiConnectivityState::ok:
      return "ok";
    case ApiConnectivityState::noInternet:
      return "noInternet";
    case ApiConnectivityState::regularBlocked:
      return "regularBlocked";
    case ApiConnectivityState::whitelistBlocked:
      return "whitelistBlocked";
    case ApiConnectivityState::usingWhitelist:
      return "usingWhitelist";
  }
  // Reached only for a value outside the enumerators, e.g. one cast from an integer.
  return "ok";
}

std::string stateText(ApiConnectivityState state) {
  return std::string("ApiConnectivityState.") + stateName(state);
}

bool ConnectivityNotifier::set(ApiConnectivityState state) {
  if (state == value_) return false;
  value_ = state;
  Q_EMIT changed(state);
  return true;
}

}  // namespace qel
