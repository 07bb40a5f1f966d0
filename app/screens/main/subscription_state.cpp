/*
 * Loads the subscription on start, after the cached day count, and again every 20 minutes. Each
 * load stores presence, id and days, and writes the days to the preferences. Every load captures
 * the account counter, so a result that arrives after signedOut stores nothing. A 404 marks the
 * subscription absent with 0 days, an auth rejection runs onAuthRejected, and other failures are
 * only logged. After the tariff selector reports a payment, a poll reloads every minute until the
 * days rise above the count at purchase or five ticks pass.
 */
#include "app/screens/main/subscription_state.h"

#include <QDateTime>
#include <QPointer>

#include "app/services/api/api_client.h"
#include "app/services/api/api_exceptions.h"
#include "app/services/async/spawn.h"
#include "app/services/console/console_line.h"
#include "app/services/json_values/whole_number.h"
#include "app/services/storage/preferences.h"

namespace qel {
namespace {

std::optional<QDateTime> dateTimeAt(const Json& reply, const char* key) {
  const auto found = reply.find(key);
  // A missing, non-string or unparsable value gives nullopt; the text must be an ISO date with
  // milliseconds.
  if (found == reply.end() || !found->is_string()) return std::nullopt;
  const QDateTime parsed =
      QDateTime::fromString(QString::fromStdString(found->get<std::string>()), Qt::ISODateWithMs);
  if (!parsed.isValid()) return std::nullopt;
  return parsed;
}

}  // namespace

SubscriptionState::SubscriptionState(ApiClient& api) : api_(api) {}

SubscriptionState::~SubscriptionState() = default;

void SubscriptionState::start() {
  _loadCachedSubscriptionDays();
  spawn(_loadSubscription(), "MAIN subscription");
  QPointer<SubscriptionState> self(this);
  // The timer captures a QPointer, so a tick after this object is gone starts no load.
  refreshTimer_ = Scheduler::current().periodic(kRefreshInterval, [self] {
    if (self) spawn(self->_loadSubscription(), "MAIN subscription refresh");
  });
}

int64_t SubscriptionState::daysLeftOf(const Json& reply, TimePoint now) {
  if (!reply.is_object()) throw std::runtime_error("the subscription reply is not an object");
  // A null or a text is no count: the reply's dates may still give one.
  if (const auto days = reply.find("days_left"); days != reply.end() && days->is_number())
    return wholeNumber(*days, "\"days_left\"");
  const auto validUntil = dateTimeAt(reply, "valid_until");
  // Both dates must be present, though created_at is only checked, never used in the count.
  if (!validUntil || !dateTimeAt(reply, "created_at")) return 0;
  const qint64 nowMs = std::chrono::duration_cast<Millis>(now.time_since_epoch()).count();
  const qint64 leftMs = validUntil->toMSecsSinceEpoch() - nowMs;
  // Counts whole days, rounded down: 36 hours left gives 1, and an expiry already past gives 0.
  return leftMs <= 0 ? 0 : leftMs / 86'400'000;
}

void SubscriptionState::stop() {
  refreshTimer_.reset();
  paymentPollTimer_.reset();
}

QCoro::Task<void> SubscriptionState::_loadSubscription() {
  QPointer<SubscriptionState> self(this);
  // Captured before the await. signedOut increments account_, so a mismatch afterwards means the
  // reply belongs to the earlier session.
  const uint64_t account = account_;
  consoleLine("[MAIN] Loading subscription...");
  try {
    const Json reply = co_await api_.getSubscription();
    if (!self) co_return;
    consoleLine("[MAIN] Subscription data: " + reply.dump());
    const std::optional<std::string> id =
        reply.is_object() && reply.contains("subscription_id") && reply["subscription_id"].is_string()
            ? std::optional<std::string>(reply["subscription_id"].get<std::string>())
            : std::nullopt;
    // A reply that is not an object throws runtime_error here; the last catch logs it and nothing
    // is stored.
    const int64_t days = daysLeftOf(reply, Scheduler::current().now());
    // A sign-out while the answer was on its way: it is not this user's.
    if (account != account_) co_return;
    present_ = true;
    loaded_ = true;
    subscriptionId_ = id;
    daysLeft_ = days;
    Q_EMIT changed();
    Preferences::instance().setInt(kCachedDaysKey, days);
  } catch (const AuthException& error) {
    consoleLine(std::string("[MAIN] AuthException loading subscription: ") + error.what());
    if (self && account == account_ && onAuthRejected) spawn(onAuthRejected(), "MAIN sign-out");
  } catch (const ApiException& error) {
    consoleLine(std::string("[MAIN] Failed to load subscription: ") + error.what());
    // Only a 404 means there is no subscription; every other status keeps the last known values.
    if (!self || error.statusCode != 404 || account != account_) co_return;
    present_ = false;
    loaded_ = true;
    subscriptionId_.reset();
    daysLeft_ = 0;
    Q_EMIT changed();
    Preferences::instance().setInt(kCachedDaysKey, 0);
  } catch (const std::exception& error) {
    consoleLine(std::string("[MAIN] Failed to load subscription: ") + error.what());
  }
}

void SubscriptionState::_loadCachedSubscriptionDays() {
  const auto cached = Preferences::instance().getInt(kCachedDaysKey);
  if (!cached) return;
  daysLeft_ = *cached;
  loaded_ = true;
  Q_EMIT changed();
}

void SubscriptionState::_startPaymentPollTimer() {
  paymentPollTimer_.reset();
  paymentPollTicks_ = 0;
  // Each start bumps the poll counter. pollTick compares it, so a tick from an earlier poll cannot
  // stop this one.
  const uint64_t poll = ++paymentPoll_;
  // The days at the time of purchase; the poll ends once a reload gives more than this.
  const int64_t baseline = daysLeft_;
  QPointer<SubscriptionState> self(this);
  paymentPollTimer_ = Scheduler::current().periodic(kPaymentPollInterval, [self, poll, baseline] {
    if (self) spawn(self->pollTick(poll, baseline), "MAIN payment poll");
  });
}

QCoro::Task<void> SubscriptionState::pollTick(uint64_t poll, int64_t baseline) {
  QPointer<SubscriptionState> self(this);
  // The count rises before the load, so the fifth tick ends the poll whatever it found. At the
  // one-minute interval that is about five minutes.
  ++paymentPollTicks_;
  co_await _loadSubscription();
  // A newer purchase restarted the poll meanwhile: that one decides.
  if (!self || poll != paymentPoll_ || !paymentPollTimer_) co_return;
  if (daysLeft_ > baseline || paymentPollTicks_ >= kPaymentPollTicks) paymentPollTimer_.reset();
}

void SubscriptionState::_showSubscriptionExpiredSheet() {
  // Nothing is shown once the sheets' owner is gone.
  if (auto sheets = sheets_.lock()) sheets->showSubscriptionExpiredSheet();
}

void SubscriptionState::_openTariffSelector() { spawn(runTariffSelector(), "MAIN tariff selector"); }

QCoro::Task<void> SubscriptionState::runTariffSelector() {
  auto sheets = sheets_.lock();
  if (!sheets) co_return;
  QPointer<SubscriptionState> self(this);
  const bool paid = co_await sheets->showTariffSelector(daysLeft());
  // The screen that opened the selector may have gone while it stood, and
  // the backend client with it: then nothing follows.
  if (!self || sheets_.lock() != sheets) co_return;
  spawn(_loadSubscription(), "MAIN subscription after tariffs");
  // The reload always runs; the payment poll starts only when a payment page was handed out.
  if (paid) _startPaymentPollTimer();
}

}  // namespace qel
