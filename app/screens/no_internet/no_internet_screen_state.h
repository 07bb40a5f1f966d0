// The page shown while the machine has no network: one retry button that
// acts on every tap.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "app/shell/navigator/route.h"

namespace qel {

class NoInternetScreenState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its route")

 public:
  explicit NoInternetScreenState(std::function<void()> onRetry);

  Q_INVOKABLE void retry();

 private:
  std::function<void()> onRetry_;
};

inline constexpr const char* kNoInternetRouteName = "no-internet";

// A full page without a way back of its own, like the server-blocked page.
RouteSpec noInternetRoute(std::function<void()> onRetry);

}  // namespace qel
