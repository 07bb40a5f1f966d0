/*
 * Builds the failure-sheet routes. Each is a sheet of its QML view under the failure_sheets
 * folder, with a FailureSheetModel holding its actions by name; QML asks offers() whether to show
 * a button and calls act() to run it.
 */
#include "app/widgets/failure_sheets/failure_sheet_model.h"

namespace qel {
namespace {

// name becomes the route's name; view is the file name appended to the folder URL.
RouteSpec failureSheet(const char* name, const char* view, FailureSheetModel::Actions actions) {
  return RouteSpec::sheet(QString::fromLatin1(name),
                          QUrl(QStringLiteral("qrc:/qt/qml/Qel/widgets/failure_sheets/") +
                               QString::fromLatin1(view)),
                          std::make_unique<FailureSheetModel>(std::move(actions)));
}

}  // namespace

FailureSheetModel::FailureSheetModel(Actions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {}

bool FailureSheetModel::offers(const QString& name) const {
  const auto found = actions_.find(name);
  // A name that is present but holds an empty function counts as not offered.
  return found != actions_.end() && bool(found->second);
}

void FailureSheetModel::act(const QString& name) {
  if (!offers(name)) return;
  // A copy: the action may close the sheet, and with it this model.
  const std::function<void()> action = actions_.at(name);
  action();
}

RouteSpec connectionErrorSheet(FailureSheetModel::Actions actions) {
  return failureSheet("connection-error", "ConnectionErrorSheet.qml", std::move(actions));
}

RouteSpec manualModeErrorSheet(FailureSheetModel::Actions actions) {
  return failureSheet("manual-mode-error", "ManualModeErrorSheet.qml", std::move(actions));
}

RouteSpec subscriptionEndedSheet(FailureSheetModel::Actions actions) {
  return failureSheet("subscription-ended", "SubscriptionEndedSheet.qml", std::move(actions));
}

}  // namespace qel
