/*
 * Drives the availability page. The state holds the probe, the results and a running flag, and
 * show() is the one place that changes them and emits changed(). A check first shows placeholders,
 * then awaits the probe. On success it shows the results, writes the availability cache and calls
 * the refresh callback. Every hero property reads one table entry, chosen by the summary of the
 * current results.
 */
#include "app/screens/availability/availability_check_screen_state.h"

#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <exception>
#include <memory>

#include "app/services/async/spawn.h"
#include "app/services/console/console_line.h"
#include "app/services/probe/availability_cache.h"
#include "app/services/storage/preferences.h"
#include "app/shell/navigator/navigator.h"
#include "app/shell/shell_palette.h"
#include "app/shell/shell_strings.h"

namespace qel {
namespace {

// One row per summary: a pointer to a palette colour member, two text getters and an icon path, so
// each hero getter differs only in which field it reads.
struct HeroSpec {
  QColor ShellColors::*color;
  QString (*title)();
  QString (*text)();
  const char* icon;
};

// The four entries are function-local statics, so the returned reference outlives the call;
// forSummary picks one by the summary.
const HeroSpec& _heroSpec(AvailabilitySummary summary) {
  static const HeroSpec loading{&ShellColors::textSecondary, &ShellStrings::availabilityLoadingTitle,
                                &ShellStrings::availabilityLoadingSubtitle, ""};
  static const HeroSpec allOk{&ShellColors::success, &ShellStrings::availabilityAllOkTitle,
                              &ShellStrings::availabilityAllOkSubtitle, "assets/24x24/check.svg"};
  static const HeroSpec partial{&ShellColors::pending, &ShellStrings::availabilityPartialTitle,
                                &ShellStrings::availabilityPartialSubtitle, "assets/24x24/signal-medium.svg"};
  static const HeroSpec none{&ShellColors::error, &ShellStrings::availabilityNoneTitle,
                             &ShellStrings::availabilityNoneSubtitle, "assets/24x24/close.svg"};
  return *forSummary(summary, &loading, &allOk, &partial, &none);
}

bool isOk(const ProbeResult& result) { return result.status == ProbeStatus::ok; }

}  // namespace

AvailabilityCheckScreenState::AvailabilityCheckScreenState(std::optional<std::vector<ProbeResult>> results,
                                                           Refreshed onResultsRefreshed, Setup setup)
    : targetCount_(setup.targets.size()),
      preferences_(setup.preferences ? *setup.preferences : Preferences::instance()),
      probe_(setup.targets, setup.timeout),
      onResultsRefreshed_(std::move(onResultsRefreshed)),
      results_(std::move(results)) {}

AvailabilityCheckScreenState::~AvailabilityCheckScreenState() {
  // Closing the client may end the check inside this call: it must find the
  // page gone.
  shown_ = false;
  probe_.dispose();
}

void AvailabilityCheckScreenState::start() {
  // With results given, the page shows them and waits for a manual check.
  if (!results_) _run();
}

void AvailabilityCheckScreenState::_run() {
  // check() sets running_ through show() before probing, and this flag is what turns a repeated
  // tap into nothing.
  if (running_) return;
  spawn(check(), "AVAILABILITY check");
}

void AvailabilityCheckScreenState::show(std::optional<std::vector<ProbeResult>> results, bool running) {
  results_ = std::move(results);
  running_ = running;
  Q_EMIT changed();
}

QCoro::Task<void> AvailabilityCheckScreenState::check() {
  // The QPointer shows whether the state was destroyed while the probe was awaited; members are
  // read only after it is checked.
  QPointer<AvailabilityCheckScreenState> self(this);
  // Clearing the results brings back the placeholders and the loading hero for the length of the
  // check.
  show(std::nullopt, true);
  std::vector<ProbeResult> results;
  try {
    auto probing = probe_.probeAll();
    results = co_await std::move(probing);
  } catch (const std::exception& error) {
    consoleLine(std::string("[AVAILABILITY] Check failed: ") + error.what());
    // On failure a still-standing page drops back to no results and not running; nothing is cached
    // and the callback is not called.
    if (self && self->shown_) show(std::nullopt, false);
    co_return;
  }
  // A page that is gone drops what it found: no cache write, no callback.
  if (!self || !shown_) co_return;
  show(results, false);
  // The page updates before the cache write and the main screen's callback.
  AvailabilityCache(preferences_).writeOrPrint(results);
  if (onResultsRefreshed_) onResultsRefreshed_(results);
}

QColor AvailabilityCheckScreenState::heroColor() const {
  return ShellPalette::instance().colors().*_heroSpec(summary()).color;
}

QColor AvailabilityCheckScreenState::heroTint() const {
  QColor tint = heroColor();
  // An alpha of 0.14 gives the 14 % tint over the same hue as the hero colour.
  tint.setAlphaF(0.14);
  return tint;
}

QString AvailabilityCheckScreenState::heroTitle() const { return _heroSpec(summary()).title(); }

QString AvailabilityCheckScreenState::heroText() const { return _heroSpec(summary()).text(); }

QString AvailabilityCheckScreenState::heroIcon() const { return QString::fromLatin1(_heroSpec(summary()).icon); }

QString AvailabilityCheckScreenState::countText() const {
  // Empty while loading; otherwise counts ok results against the number of targets, not of
  // results: 5 ok results with 7 targets give availabilityCount(5, 7).
  if (summary() == AvailabilitySummary::loading) return {};
  const auto ok = std::count_if(results_->begin(), results_->end(), isOk);
  return ShellStrings::availabilityCount(ok, static_cast<qint64>(targetCount_));
}

int AvailabilityCheckScreenState::placeholderCount() const {
  // One grey row per target while there are no results; none once any list is set, even an empty
  // one.
  return results_ ? 0 : static_cast<int>(targetCount_);
}

QVariantList AvailabilityCheckScreenState::rows() const {
  QVariantList rows;
  if (!results_) return rows;
  for (const ProbeResult& result : *results_) {
    const bool ok = isOk(result);
    QVariantMap row;
    row["name"] = QString::fromStdString(result.target.name);
    row["ok"] = ok;
    row["status"] = ok ? ShellStrings::availabilityServiceAvailable() : ShellStrings::availabilityServiceUnavailable();
    // Latency shows only for an ok result that has one; an ok result without latency also reads as
    // no response.
    row["detail"] = ok && result.latencyMs ? ShellStrings::availabilityPingMs(*result.latencyMs)
                                           : ShellStrings::availabilityNoResponse();
    rows.push_back(row);
  }
  return rows;
}

RouteSpec availabilityCheckRoute(std::optional<std::vector<ProbeResult>> results,
                                 AvailabilityCheckScreenState::Refreshed onResultsRefreshed,
                                 AvailabilityCheckScreenState::Setup setup) {
  auto state = std::make_unique<AvailabilityCheckScreenState>(std::move(results), std::move(onResultsRefreshed),
                                                              std::move(setup));
  // start() runs before the route spec is built, so a page without results is already checking
  // when it is pushed.
  state->start();
  return RouteSpec::page(QString::fromLatin1(kAvailabilityRouteName),
                         QUrl(QStringLiteral("qrc:/qt/qml/Qel/screens/availability/AvailabilityCheckScreen.qml")),
                         std::move(state));
}

RouteId openAvailabilityCheck(Navigator& navigator, std::optional<std::vector<ProbeResult>> results,
                              AvailabilityCheckScreenState::Refreshed onResultsRefreshed) {
  // Uses the default setup: the default targets, the probe's own timeout and the process's
  // preferences.
  return navigator.push(availabilityCheckRoute(std::move(results), std::move(onResultsRefreshed)));
}

}  // namespace qel
