// The tariff selector sheet and the sheets a purchase opens, as routes,
// and the payment sheets on a navigator for the selector to open.
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>

#include "app/shell/navigator/route.h"
#include "app/widgets/tariff_selector/tariff_selector_model.h"

namespace qel {

class ApiClient;
class Navigator;
class ProfileCacheService;

inline constexpr const char* kTariffSelectorRouteName = "tariff-selector";
inline constexpr const char* kPaymentPendingRouteName = "payment-pending";
inline constexpr const char* kPaymentErrorRouteName = "payment-error";

// The sheet, its offers already loading. It closes with true once a
// payment page was handed out and the pending note was closed; every
// other way out gives no result.
RouteSpec tariffSelectorRoute(ApiClient& api, int daysLeft, std::weak_ptr<PaymentSheets> sheets,
                              ProfileCacheService& profiles);

// Shows the sheet on `navigator`; true when a payment page was handed out
// (SubscriptionSheets::showTariffSelector).
QCoro::Task<bool> showTariffSelector(Navigator& navigator, ApiClient& api, int daysLeft,
                                     std::weak_ptr<PaymentSheets> sheets, ProfileCacheService& profiles);

RouteSpec paymentPendingRoute();
RouteSpec paymentErrorRoute(QString title, QString message);

// The payment sheets as sheets on one navigator (the root one); each call
// completes when its sheet is closed, or at once without the navigator.
class NavigatorPaymentSheets : public PaymentSheets {
 public:
  explicit NavigatorPaymentSheets(Navigator& navigator);

  QCoro::Task<void> showPaymentPending() override;
  QCoro::Task<void> showPaymentError(QString title, QString message) override;

 private:
  QPointer<Navigator> navigator_;
};

}  // namespace qel
