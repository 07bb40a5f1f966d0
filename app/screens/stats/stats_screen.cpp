/*
 * Backs the statistics page with totals read for the selected period. The constructor subscribes
 * to the service's changed signal and starts a first read; select starts another. Each read
 * numbers itself, sets the loading flag and awaits the aggregate source, and only a read still
 * current when it ends stores its totals and clears the flag. The card getters format those
 * totals, giving empty text or a dash when there are none.
 */
#include "app/screens/stats/stats_screen.h"

#include <QPointer>

#include <exception>

#include "app/services/api/api_errors.h"
#include "app/services/async/spawn.h"
#include "app/services/console/console_line.h"
#include "app/services/stats/stats_service.h"

namespace qel {
namespace {

constexpr char kNone[] = "—";

QString number(int64_t value) { return QString::number(value); }

// Wraps the service's synchronous aggregate in a task so the default constructor fits the same
// Aggregate signature as an injected source.
QCoro::Task<StatsAggregate> totalsOf(StatsService& service, StatsPeriod period) {
  co_return service.aggregate(period);
}

}  // namespace

DurationParts DurationParts::of(Millis total) {
  // duration_cast truncates, so seconds short of a full minute are dropped: 7,259,000 ms is 120
  // minutes, which gives 2 hours and no minutes part.
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(total).count();
  DurationParts parts{minutes / 60, std::nullopt};
  if (minutes % 60 >= 1) parts.minutes = minutes % 60;
  return parts;
}

QString trafficUnit(int64_t bytes) {
  // Thresholds are powers of 1024, so 1,048,575 bytes still reads "КБ" and 1,048,576 reads "МБ".
  if (bytes < 1048576) return QStringLiteral("КБ");
  if (bytes < 1073741824) return QStringLiteral("МБ");
  return QStringLiteral("ГБ");
}

StatsScreen::StatsScreen(StatsService& service, QObject* parent)
    : StatsScreen(service, [&service](StatsPeriod period) { return totalsOf(service, period); }, parent) {}

StatsScreen::StatsScreen(StatsService& service, Aggregate aggregate, QObject* parent)
    : QObject(parent), aggregate_(std::move(aggregate)) {
  connect(&service, &StatsService::changed, this, &StatsScreen::load);
  load();
}

QStringList StatsScreen::periodTitles() const {
  return {QStringLiteral("Сегодня"), QStringLiteral("Неделя"), QStringLiteral("Месяц"),
          QStringLiteral("Всё время")};
}

void StatsScreen::select(int period) {
  // Rejects indices outside the enum's range and the already selected period, so a repeated tap
  // starts no read.
  if (period < 0 || period > static_cast<int>(StatsPeriod::all) || period == this->period()) return;
  period_ = static_cast<StatsPeriod>(period);
  Q_EMIT periodChanged();
  load();
}

void StatsScreen::load() { spawn(runLoad(), "StatsScreen.load"); }

QCoro::Task<void> StatsScreen::runLoad() {
  const QPointer<StatsScreen> self(this);
  // The number taken here lets a read that finishes after a newer one has begun see that it is
  // stale and drop its result.
  const int load = ++loads_;
  loading_ = true;
  Q_EMIT contentChanged();
  std::optional<StatsAggregate> totals;
  try {
    totals = co_await aggregate_(period_);
  } catch (...) {
    consoleLine("[StatsService] aggregate failed: " + errorText(std::current_exception()));
  }
  // Checked after the await: the screen may have been destroyed meanwhile, so all access goes
  // through the guarded pointer. A failed read stores empty totals, which body reports as "empty".
  if (!self || load != self->loads_) co_return;
  self->totals_ = std::move(totals);
  self->loading_ = false;
  Q_EMIT self->contentChanged();
}

QString StatsScreen::body() const {
  if (loading_) return QStringLiteral("loading");
  return totals_ && !totals_->isEmpty() ? QStringLiteral("data") : QStringLiteral("empty");
}

QString StatsScreen::hours() const { return totals_ ? number(DurationParts::of(totals_->totalDuration).hours) : QString(); }

QString StatsScreen::minutes() const {
  if (!totals_) return {};
  const std::optional<int64_t> minutes = DurationParts::of(totals_->totalDuration).minutes;
  return minutes ? number(*minutes) : QString();
}

QString StatsScreen::traffic() const {
  return totals_ ? QString::fromStdString(formatTraffic(totals_->totalBytes)) : QString();
}

QString StatsScreen::trafficUnitText() const { return totals_ ? trafficUnit(totals_->totalBytes) : QString(); }

QString StatsScreen::connections() const { return totals_ ? number(totals_->connections) : QString(); }

QString StatsScreen::disconnections() const { return totals_ ? number(totals_->disconnections) : QString(); }

QString StatsScreen::averageDuration() const {
  if (!totals_ || !totals_->avgDuration) return QString::fromUtf8(kNone);
  return QString::fromStdString(formatAvgDuration(*totals_->avgDuration));
}

QString StatsScreen::topServer() const {
  if (!totals_ || !totals_->topServer) return QString::fromUtf8(kNone);
  return QString::fromStdString(*totals_->topServer);
}

}  // namespace qel
