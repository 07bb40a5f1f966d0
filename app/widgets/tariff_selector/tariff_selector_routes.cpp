/*
 * Builds the route specs for the tariff selector sheet and for the pending and error notes that a
 * purchase opens over it. The selector's model starts loading before its route is returned, and
 * showTariffSelector pushes that route and reduces its result to a bool. NavigatorPaymentSheets
 * implements PaymentSheets by pushing the notes on one navigator, held through a QPointer.
 */
#include "app/widgets/tariff_selector/tariff_selector_routes.h"

#include <QUrl>

#include "app/shell/navigator/navigator.h"
#include "app/widgets/tariff_selector/payment_note.h"

namespace qel {
namespace {

QUrl viewOf(const char* file) {
  return QUrl(QStringLiteral("qrc:/qt/qml/Qel/widgets/tariff_selector/") + QString::fromLatin1(file));
}

// Awaits the note's result only to know when it has been closed. If the navigator has been
// destroyed, the QPointer is null and the task completes at once without showing anything.
QCoro::Task<void> showNote(QPointer<Navigator> navigator, RouteSpec spec) {
  if (!navigator) co_return;
  co_await navigator->pushForResult(std::move(spec));
}

}  // namespace

RouteSpec tariffSelectorRoute(ApiClient& api, int daysLeft, std::weak_ptr<PaymentSheets> sheets,
                              ProfileCacheService& profiles) {
  auto model = std::make_unique<TariffSelectorModel>(api, daysLeft, std::move(sheets), profiles);
  // Called before the route is pushed, so the offers are already loading while the sheet opens.
  model->start();
  return RouteSpec::sheet(QString::fromLatin1(kTariffSelectorRouteName), viewOf("TariffSelectorSheet.qml"),
                          std::move(model));
}

QCoro::Task<bool> showTariffSelector(Navigator& navigator, ApiClient& api, int daysLeft,
                                     std::weak_ptr<PaymentSheets> sheets, ProfileCacheService& profiles) {
  // Any result that is not a bool, such as an invalid QVariant from closing with no result, counts
  // as false. Only a bool true means paid.
  const QVariant result =
      co_await navigator.pushForResult(tariffSelectorRoute(api, daysLeft, std::move(sheets), profiles));
  // Only the result is touched here: the navigator may be gone by now.
  co_return result.typeId() == QMetaType::Bool && result.toBool();
}

RouteSpec paymentPendingRoute() {
  return RouteSpec::sheet(QString::fromLatin1(kPaymentPendingRouteName), viewOf("PaymentNoteSheet.qml"),
                          PaymentNote::pending());
}

// Uses the same view as the pending note; only the PaymentNote it carries differs.
RouteSpec paymentErrorRoute(QString title, QString message) {
  return RouteSpec::sheet(QString::fromLatin1(kPaymentErrorRouteName), viewOf("PaymentNoteSheet.qml"),
                          PaymentNote::error(std::move(title), std::move(message)));
}

NavigatorPaymentSheets::NavigatorPaymentSheets(Navigator& navigator) : navigator_(&navigator) {}

QCoro::Task<void> NavigatorPaymentSheets::showPaymentPending() { return showNote(navigator_, paymentPendingRoute()); }

QCoro::Task<void> NavigatorPaymentSheets::showPaymentError(QString title, QString message) {
  return showNote(navigator_, paymentErrorRoute(std::move(title), std::move(message)));
}

}  // namespace qel
