// The main screen's view of the user's subscription: whether there is one,
// its id and the days of access left, loaded from the backend and kept in
// the preferences so that the connect button works before the network
// answers; and the short poll after a purchase that waits for the paid
// days.
#pragma once

#include <QObject>
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/services/api/reply_reader.h"
#include "app/services/async/scheduler.h"

namespace qel {

class ApiClient;

// The sheets of the subscription, shown by the main screen's view.
class SubscriptionSheets {
 public:
  virtual ~SubscriptionSheets() = default;
  virtual void showSubscriptionExpiredSheet() = 0;
  // The tariff selector; true when a payment page was handed out.
  virtual QCoro::Task<bool> showTariffSelector(int daysLeft) = 0;
};

class SubscriptionState : public QObject {
  Q_OBJECT
  // The day count is known (from the backend or the cache).
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  // False only after the backend answered 404 for the subscription.
  Q_PROPERTY(bool present READ present NOTIFY changed)
  Q_PROPERTY(int daysLeft READ daysLeft NOTIFY changed)

 public:
  static constexpr const char* kCachedDaysKey = "cached_days_remaining";
  static constexpr Millis kRefreshInterval{1'200'000};
  static constexpr Millis kPaymentPollInterval{60'000};
  static constexpr int kPaymentPollTicks = 5;

  explicit SubscriptionState(ApiClient& api);
  ~SubscriptionState() override;

  // Runs when the backend rejected the tokens during a load.
  std::function<QCoro::Task<void>()> onAuthRejected;

  void attach(std::weak_ptr<SubscriptionSheets> sheets) { sheets_ = std::move(sheets); }

  // The cached day count, then a load and the periodic refresh.
  void start();
  // The refresh and the payment poll stop.
  void stop();
  QCoro::Task<void> _loadSubscription();
  void _loadCachedSubscriptionDays();
  void _startPaymentPollTimer();
  // The user was signed out: loads still running store nothing.
  void signedOut() { ++account_; }

  Q_INVOKABLE void _showSubscriptionExpiredSheet();
  Q_INVOKABLE void _openTariffSelector();

  // The day count of a subscription reply.
  static int64_t daysLeftOf(const Json& reply, TimePoint now);

  bool loaded() const { return loaded_; }
  bool present() const { return present_; }
  int daysLeft() const { return static_cast<int>(daysLeft_); }
  const std::optional<std::string>& subscriptionId() const { return subscriptionId_; }
  bool paymentPollRunning() const { return paymentPollTimer_ != nullptr; }

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> pollTick(uint64_t poll, int64_t baseline);
  QCoro::Task<void> runTariffSelector();

  ApiClient& api_;
  std::weak_ptr<SubscriptionSheets> sheets_;
  bool present_ = true;
  bool loaded_ = false;
  std::optional<std::string> subscriptionId_;
  int64_t daysLeft_ = 0;
  uint64_t account_ = 0;
  std::unique_ptr<Timer> refreshTimer_;
  std::unique_ptr<Timer> paymentPollTimer_;
  int paymentPollTicks_ = 0;
  uint64_t paymentPoll_ = 0;
};

}  // namespace qel
