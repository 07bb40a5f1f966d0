/*
 * Keeps the retry callback behind the no-internet page and builds its pinned route, which pairs
 * the QML screen with a new state object owning that callback.
 */
#include "app/screens/no_internet/no_internet_screen_state.h"

#include <QUrl>

#include <memory>

namespace qel {

NoInternetScreenState::NoInternetScreenState(std::function<void()> onRetry) : onRetry_(std::move(onRetry)) {}

void NoInternetScreenState::retry() {
  // An empty callback makes a tap do nothing.
  if (onRetry_) onRetry_();
}

RouteSpec noInternetRoute(std::function<void()> onRetry) {
  return RouteSpec::pinnedPage(QString::fromLatin1(kNoInternetRouteName),
                                QUrl(QStringLiteral("qrc:/qt/qml/Qel/screens/no_internet/NoInternetScreen.qml")),
                                std::make_unique<NoInternetScreenState>(std::move(onRetry)));
}

}  // namespace qel
