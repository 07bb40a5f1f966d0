/*
 * Puts the subscription sheets on the given navigator. The ended sheet's "renew" button runs the
 * stored callback. The tariff selector gets the backend client, the profile cache and the shared
 * payment sheets object.
 */
#include "app/screens/main/navigator_subscription_sheets.h"

#include "app/shell/navigator/navigator.h"
#include "app/widgets/failure_sheets/failure_sheet_model.h"
#include "app/widgets/tariff_selector/tariff_selector_routes.h"

namespace qel {

NavigatorSubscriptionSheets::NavigatorSubscriptionSheets(Navigator& navigator, ApiClient& api,
                                                         ProfileCacheService& profiles, std::function<void()> renew)
    : navigator_(navigator),
      api_(api),
      profiles_(profiles),
      renew_(std::move(renew)),
      payments_(std::make_shared<NavigatorPaymentSheets>(navigator)) {}

NavigatorSubscriptionSheets::~NavigatorSubscriptionSheets() = default;

void NavigatorSubscriptionSheets::showSubscriptionExpiredSheet() {
  navigator_.push(subscriptionEndedSheet({{QStringLiteral("renew"), renew_}}));
}

QCoro::Task<bool> NavigatorSubscriptionSheets::showTariffSelector(int daysLeft) {
  return qel::showTariffSelector(navigator_, api_, daysLeft, payments_, profiles_);
}

}  // namespace qel
