/*
 * Holds the close dialog's remember toggle and turns a button into the route's result, a map of
 * the action and the remember flag. choiceOf reads such a map back, and closeDialogRoute builds
 * the dialog route with its model.
 */
#include "app/widgets/close_dialog/close_dialog_model.h"

#include <QVariantMap>

namespace qel {

void CloseDialogModel::toggleRemember() {
  // Without a tray the flag stays false, so a minimise is never remembered.
  if (!rememberOffered()) return;
  remember_ = !remember_;
  Q_EMIT rememberChanged();
}

QVariant CloseDialogModel::choice(const QString& action) const {
  return QVariantMap{{QStringLiteral("action"), action}, {QStringLiteral("remember"), remember_}};
}

std::optional<CloseChoice> CloseDialogModel::choiceOf(const QVariant& result) {
  const QVariantMap map = result.toMap();
  const QString action = map.value(QStringLiteral("action")).toString();
  // Any other action, or a result that is not a map, such as a dismissal, yields none.
  if (action != QLatin1String(kCloseActionTray) && action != QLatin1String(kCloseActionQuit))
    return std::nullopt;
  return CloseChoice{action, map.value(QStringLiteral("remember")).toBool()};
}

RouteSpec closeDialogRoute(bool trayShown) {
  RouteSpec spec = RouteSpec::dialog(
      QStringLiteral("close-dialog"), QUrl(QStringLiteral("qrc:/qt/qml/Qel/widgets/close_dialog/CloseDialog.qml")),
      std::make_unique<CloseDialogModel>(trayShown));
  spec.barrier = QColor(0, 0, 0, 153);
  return spec;
}

}  // namespace qel
