// The subscription's sheets on the root navigator: the "subscription ended"
// sheet and the tariff selector with its payment sheets.
#pragma once

#include <functional>
#include <memory>

#include "app/screens/main/subscription_state.h"

namespace qel {

class Navigator;
class NavigatorPaymentSheets;
class ProfileCacheService;

class NavigatorSubscriptionSheets : public SubscriptionSheets {
 public:
  // `renew` is the ended sheet's button, run once the sheet is closed.
  NavigatorSubscriptionSheets(Navigator& navigator, ApiClient& api, ProfileCacheService& profiles,
                              std::function<void()> renew);
  ~NavigatorSubscriptionSheets() override;

  void showSubscriptionExpiredSheet() override;
  QCoro::Task<bool> showTariffSelector(int daysLeft) override;

 private:
  Navigator& navigator_;
  ApiClient& api_;
  ProfileCacheService& profiles_;
  const std::function<void()> renew_;
  // The selector holds it weakly: a purchase that ends after the screen is
  // gone opens no sheet.
  const std::shared_ptr<NavigatorPaymentSheets> payments_;
};

}  // namespace qel
