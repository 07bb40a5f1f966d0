// The failure sheets of the main screen (and the one a connect without days
// left opens instead): what each of their buttons and
// links does, by name. A sheet shows a button only when its action is
// offered.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>

#include "app/shell/navigator/route.h"

namespace qel {

class FailureSheetModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the failure sheets' routes")

 public:
  using Actions = std::map<QString, std::function<void()>>;

  explicit FailureSheetModel(Actions actions, QObject* parent = nullptr);

  Q_INVOKABLE bool offers(const QString& name) const;
  // Nothing for an action not offered.
  Q_INVOKABLE void act(const QString& name);

 private:
  const Actions actions_;
};

// Actions by name: "chooseServer" (only with the server override),
// "reconnect", "support".
RouteSpec connectionErrorSheet(FailureSheetModel::Actions actions);
// "automaticServer", "otherServer" (only with the server override).
RouteSpec manualModeErrorSheet(FailureSheetModel::Actions actions);
// The connect control without days left: "renew" opens the tariffs.
RouteSpec subscriptionEndedSheet(FailureSheetModel::Actions actions);

}  // namespace qel
