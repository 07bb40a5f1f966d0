/*
 * Backs the debug screen's four tabs: the request log, the engine lines, the engine config with
 * its override, and a status table. The constructor spawns one load per tab and a periodic status
 * refresh. Each async step holds a QPointer and applies its result only while the object lives and
 * mounted() says the route stands. The request log's filter and copy run off the UI thread over
 * the model's snapshot. The shared counter httpFilterRuns_ lets a newer filter, a clear or
 * destruction stop an older scan and drop its result.
 */
#include "app/screens/debug_log/debug_log_screen_state.h"

#include <QUrl>

#include <QCoroFuture>

#include "app/screens/debug_log/debug_log_format.h"
#include "app/screens/debug_log/override_sheet_model.h"
#include "app/screens/debug_log/text_clipboard.h"
#include "app/services/async/off_ui_thread.h"
#include "app/services/async/spawn.h"
#include "app/services/debug_log/debug_log_service.h"
#include "app/services/diagnostics/config_override_service.h"
#include "app/services/diagnostics/xray_config_service.h"
#include "app/shell/kit/snack_bars.h"
#include "app/shell/navigator/navigator.h"
#include "app/shell/navigator/own_route.h"
#include "app/shell/navigator/route_table.h"
#include "app/shell/shell_palette.h"

namespace qel {
namespace {

namespace fmt = debug_log_format;

// A menu row in the form QML reads: the shown text, the value select() receives, and a danger
// flag.
QVariantMap menuEntry(const char* text, const char* value, bool danger = false) {
  return {{QStringLiteral("text"), QString::fromUtf8(text)},
          {QStringLiteral("value"), QString::fromLatin1(value)},
          {QStringLiteral("danger"), danger}};
}

}  // namespace

DebugLogScreenState::DebugLogScreenState(Navigator& navigator, AsyncAction onConfigOverrideChanged,
                                         TextClipboard& clipboard)
    : navigator_(&navigator),
      onConfigOverrideChanged_(std::move(onConfigOverrideChanged)),
      clipboard_(clipboard),
      secretTaps_(3, kSecretTapWindow, [this] { _showOverrideSheet(); }) {
  // The four loads are independent, and each writes only its own tab's fields, so they may finish
  // in any order.
  spawn(_loadHttpLogs(), "debug screen: request log");
  spawn(_loadXrayLogs(), "debug screen: engine log");
  spawn(_loadXrayConfig(), "debug screen: config");
  spawn(_loadTestStatus(), "debug screen: status");
  // Ends with the screen: once its route is gone, not only when the state
  // goes, which waits for the view.
  testTimer_ = Scheduler::current().periodic(kTestRefresh, [this] {
    if (!mounted()) {
      testTimer_->stop();
      return;
    }
    spawn(_loadTestStatus(), "debug screen: status");
  });
}

// A filter still reading the log stops.
DebugLogScreenState::~DebugLogScreenState() { ++*httpFilterRuns_; }

// A load may end before the route is pushed: until the route has been
// seen, the screen counts as shown.
bool DebugLogScreenState::mounted() const {
  if (!navigator_) return false;
  // routeOf gives 0 when no route in the stack holds this state. Once the route has been seen,
  // leaving the stack unmounts the screen for good: seen, then popped, gives inStack false and
  // routeSeen_ true, so the result is false.
  const bool inStack = routeOf(*navigator_, this) != 0;
  routeSeen_ = routeSeen_ || inStack;
  return inStack || !routeSeen_;
}

void DebugLogScreenState::setCurrentTab(int tab) {
  // Rejects indices outside Http..Test and unchanged values, so currentTabChanged fires only on a
  // real change.
  if (tab == currentTab_ || tab < Http || tab > Test) return;
  currentTab_ = tab;
  emit currentTabChanged();
}

QVariantList DebugLogScreenState::menuEntries() const {
  // The values here are the ones select() matches for the same tab; a change to one side needs the
  // same change on the other.
  switch (currentTab_) {
    case Http:
      return {menuEntry("Скопировать все", "copy"), menuEntry("Скопировать последние 500", "copy_last_500"),
              menuEntry("Очистить", "clear", true)};
    case XrayCore:
      return {menuEntry("Обновить", "refresh"), menuEntry("Скопировать все", "copy"),
              menuEntry("Скопировать последние 500", "copy_last_500"), menuEntry("Очистить", "clear")};
    case XrayJson:
      return {menuEntry("Обновить", "refresh"), menuEntry("Скопировать JSON", "copy")};
    default:
      // The test tab offers nothing: a clear there would empty the request log.
      return {};
  }
}

void DebugLogScreenState::select(const QString& value) {
  // Dispatches by the current tab, so a value missing from that tab's menu, such as refresh on
  // Http, does nothing.
  if (currentTab_ == Http) {
    if (value == QLatin1String("copy")) spawn(_copyHttpLogs(std::nullopt), "debug screen: copy request log");
    if (value == QLatin1String("copy_last_500")) spawn(_copyHttpLogs(kCopyLast), "debug screen: copy request log");
    if (value == QLatin1String("clear")) spawn(_clearHttpLogs(), "debug screen: clear request log");
  } else if (currentTab_ == XrayCore) {
    if (value == QLatin1String("refresh")) spawn(_loadXrayLogs(), "debug screen: engine log");
    // Engine-line copies run synchronously, since the lines are already held in xrayLogs_.
    if (value == QLatin1String("copy")) _copyXrayLogs(std::nullopt);
    if (value == QLatin1String("copy_last_500")) _copyXrayLogs(kCopyLast);
    if (value == QLatin1String("clear")) spawn(_clearXrayLogs(), "debug screen: clear engine log");
  } else if (currentTab_ == XrayJson) {
    if (value == QLatin1String("refresh")) spawn(_loadXrayConfig(), "debug screen: config");
    if (value == QLatin1String("copy")) _copyXrayConfig();
  }
}

// Request log --------------------------------------------------------------

void DebugLogScreenState::setHttpFilter(const QString& filter) {
  // Equal text spawns nothing; each change spawns a filter run that supersedes any run still
  // going.
  if (filter == httpFilter_) return;
  httpFilter_ = filter;
  emit httpChanged();
  spawn(_filterHttpLogs(), "debug screen: request log filter");
}

QString DebugLogScreenState::httpCountText() const {
  return QString::number(shownHttpCount()) + QStringLiteral(" запросов за 3 дня");
}

void DebugLogScreenState::toggleHttp(int position) { httpModel_.toggle(position); }

QCoro::Task<void> DebugLogScreenState::_loadHttpLogs() {
  const QPointer<DebugLogScreenState> self(this);
  // Loading is flagged at once and cleared only when the snapshot is applied to a mounted screen.
  httpLoading_ = true;
  emit httpChanged();
  std::shared_ptr<const DebugLogSnapshot> log = co_await DebugLogService::instance().getLogSnapshot();
  if (!self || !self->mounted()) co_return;
  self->httpModel_.setSnapshot(std::move(log));
  self->httpLoading_ = false;
  emit self->httpChanged();
  // A filter typed while the snapshot loaded is run again against the new snapshot, superseding
  // any run on the old one.
  if (!self->httpFilter_.isEmpty()) co_await self->_filterHttpLogs();
}

// The filter reads every entry of the log, off the UI thread; the list
// shows the last filter's result once it is there.
QCoro::Task<void> DebugLogScreenState::_filterHttpLogs() {
  const QPointer<DebugLogScreenState> self(this);
  // Taking a new run number first makes every earlier scan's superseded() true, so it stops early
  // and its result is dropped after the await: with runs 3 then 4, run 3's check sees 4 and
  // returns.
  const int run = ++*httpFilterRuns_;
  if (httpFilter_.isEmpty()) {
    // An empty filter shows all entries and scans nothing.
    httpModel_.show(std::nullopt);
    emit httpChanged();
    co_return;
  }
  // The lambda captures the snapshot, the filter text and the shared counter, not this;
  // destruction bumps the counter, which stops the scan.
  auto scan = [log = httpModel_.snapshot(), filter = httpFilter_, runs = httpFilterRuns_, run] {
    return fmt::filterHttp(*log, filter, [&] { return runs->load() != run; });
  };
  std::vector<uint32_t> shown = co_await offUiThread<std::vector<uint32_t>>(std::move(scan));
  // Only the latest run's result is shown; a superseded scan may come back with a partial list,
  // and that list is dropped here.
  if (!self || *self->httpFilterRuns_ != run || !self->mounted()) co_return;
  self->httpModel_.show(std::move(shown));
  emit self->httpChanged();
}

QCoro::Task<void> DebugLogScreenState::_clearHttpLogs() {
  const QPointer<DebugLogScreenState> self(this);
  co_await DebugLogService::instance().clear();
  if (!self || !self->mounted()) co_return;
  // Bumping the run number drops any filter in flight, whose positions would point into the old
  // snapshot.
  ++*self->httpFilterRuns_;
  // The screen shows an empty snapshot rather than reading the log again.
  self->httpModel_.setSnapshot(std::make_shared<DebugLogSnapshot>());
  emit self->httpChanged();
}

// The copy reads every entry it takes, off the UI thread as the filter
// does; the clipboard and the notice follow only while the screen stands.
QCoro::Task<void> DebugLogScreenState::_copyHttpLogs(std::optional<size_t> lastN) {
  const QPointer<DebugLogScreenState> self(this);
  // The count is capped at what is shown: last 500 with 120 entries shown copies 120; without
  // lastN, every shown entry is copied.
  const size_t count = std::min(lastN.value_or(shownHttpCount()), shownHttpCount());
  // httpCopies_ counts copies in flight. It is lowered whenever the state still exists, mounted or
  // not, so it never stays raised after a copy finishes.
  ++httpCopies_;
  emit httpChanged();
  auto write = [log = httpModel_.snapshot(), shown = httpModel_.shownPositions(), count] {
    return fmt::httpCopy(*log, shown.get(), count);
  };
  const QString text = co_await offUiThread<QString>(std::move(write));
  if (!self) co_return;
  --self->httpCopies_;
  emit self->httpChanged();
  if (!self->mounted()) co_return;
  self->clipboard_.setText(text);
  // The notice names a count only for a last-N copy.
  self->_showCopiedSnack(lastN ? std::optional<size_t>(count) : std::nullopt);
}

// Engine lines -------------------------------------------------------------

std::vector<std::string> DebugLogScreenState::shownXray() const { return fmt::filterXray(xrayLogs_, xrayFilter_); }

void DebugLogScreenState::setXrayFilter(const QString& filter) {
  if (filter == xrayFilter_) return;
  xrayFilter_ = filter;
  emit xrayChanged();
}

QVariantList DebugLogScreenState::xrayItems() const {
  const ShellPalette& palette = ShellPalette::instance();
  QVariantList items;
  // Each shown line takes the colours of the first class it matches: error first, then warning,
  // else the neutral accent.
  for (const std::string& line : shownXray()) {
    QColor dot = palette.accent();
    QColor text = palette.textSecondary();
    QColor border = palette.border();
    if (fmt::isXrayError(line)) {
      // Error borders use the error colour at 30 % alpha, warning borders the warning colour at 20
      // %.
      dot = text = palette.error();
      border = fmt::withAlpha(palette.error(), 0.3);
    } else if (fmt::isXrayWarning(line)) {
      dot = text = palette.warning();
      border = fmt::withAlpha(palette.warning(), 0.2);
    }
    items.append(QVariantMap{{QStringLiteral("text"), QString::fromStdString(line)},
                             {QStringLiteral("dotColor"), dot},
                             {QStringLiteral("textColor"), text},
                             {QStringLiteral("borderColor"), border}});
  }
  return items;
}

QString DebugLogScreenState::xrayCountText() const {
  return QString::number(shownXray().size()) + QStringLiteral(" записей");
}

QCoro::Task<void> DebugLogScreenState::_loadXrayLogs() {
  const QPointer<DebugLogScreenState> self(this);
  xrayLoading_ = true;
  emit xrayChanged();
  std::vector<std::string> lines;
  try {
    lines = co_await v2ray_.getLogs();
  } catch (const std::exception& error) {
    // A failed read shows its message as the only line, in place of an empty list.
    lines = {std::string("Error loading logs: ") + error.what()};
  }
  if (!self || !self->mounted()) co_return;
  self->xrayLogs_ = std::move(lines);
  self->xrayLoading_ = false;
  emit self->xrayChanged();
}

QCoro::Task<void> DebugLogScreenState::_clearXrayLogs() {
  const QPointer<DebugLogScreenState> self(this);
  // If clearLogs throws, the local lines are not cleared.
  co_await v2ray_.clearLogs();
  if (!self || !self->mounted()) co_return;
  self->xrayLogs_.clear();
  emit self->xrayChanged();
}

void DebugLogScreenState::_copyXrayLogs(std::optional<size_t> lastN) {
  const std::vector<std::string> shown = shownXray();
  clipboard_.setText(fmt::xrayCopy(shown, lastN));
  // The notice's count is capped by the lines shown: last 500 with 40 shown reports 40.
  _showCopiedSnack(lastN ? std::optional<size_t>(std::min(*lastN, shown.size())) : std::nullopt);
}

// Config and override ------------------------------------------------------

QCoro::Task<void> DebugLogScreenState::_loadXrayConfig() {
  const QPointer<DebugLogScreenState> self(this);
  configLoading_ = true;
  emit configChanged();
  // The three reads run one after another; none of them is applied unless all finish and the
  // screen still stands.
  const std::optional<std::string> config = co_await XrayConfigService::instance().getActiveConfig();
  const std::optional<std::string> nodeId = co_await XrayConfigService::instance().getActiveNodeId();
  const std::optional<std::string> stored = co_await ConfigOverrideService::instance().get();
  if (!self || !self->mounted()) co_return;
  // Config text that is not JSON is kept as it is; none or empty text gives none.
  self->xrayConfigJson_ = fmt::prettyJson(config);
  self->activeNodeId_ = nodeId;
  // The banner depends only on whether an override is stored, not on what it holds.
  self->overrideActive_ = stored.has_value();
  self->configLoading_ = false;
  emit self->configChanged();
}

void DebugLogScreenState::_copyXrayConfig() {
  // With no config there is no copy and no notice.
  if (!xrayConfigJson_ || xrayConfigJson_->empty()) return;
  clipboard_.setText(QString::fromStdString(*xrayConfigJson_));
  _showCopiedSnack(std::nullopt);
}

void DebugLogScreenState::_copyNodeId() {
  if (!activeNodeId_ || activeNodeId_->empty()) return;
  clipboard_.setText(QString::fromStdString(*activeNodeId_));
  _showCopiedSnack(std::nullopt);
}

void DebugLogScreenState::_onConfigSecretTap() { secretTaps_.tap(); }

void DebugLogScreenState::_showOverrideSheet() {
  // The sheet opens only over a screen that still stands.
  if (!navigator_ || !mounted()) return;
  pushOverrideSheet(*navigator_, *this);
}

void DebugLogScreenState::_applyOverride(std::string text) { spawn(applyOverride(std::move(text)), "debug screen: override"); }

void DebugLogScreenState::_clearOverride() { spawn(clearOverride(), "debug screen: override reset"); }

void DebugLogScreenState::_clearOverrideFromBanner() { _clearOverride(); }

// The text never reaches a console line, the debug log or a report: no
// failure here escapes with it.
QCoro::Task<void> DebugLogScreenState::applyOverride(std::string text) {
  const QPointer<DebugLogScreenState> self(this);
  std::optional<std::string> config;
  try {
    // Any parse failure only leaves config empty; the exception and its message are discarded, not
    // reported.
    config = fmt::buildOverrideJson(text);
  } catch (...) {
  }
  if (!config) {
    if (mounted()) SnackBars::instance().show(QStringLiteral("Не удалось распарсить конфиг / ссылку"));
    co_return;
  }
  // The callback is taken into a local before the awaits, so the reconnect can run even if the
  // screen is destroyed while the override is saved.
  AsyncAction reconnect = onConfigOverrideChanged_;
  co_await ConfigOverrideService::instance().set(std::move(*config));
  co_await overrideChanged(self, std::move(reconnect), true, QStringLiteral("Override применён, переподключаюсь…"));
}

QCoro::Task<void> DebugLogScreenState::clearOverride() {
  const QPointer<DebugLogScreenState> self(this);
  AsyncAction reconnect = onConfigOverrideChanged_;
  co_await ConfigOverrideService::instance().clear();
  co_await overrideChanged(self, std::move(reconnect), false, QStringLiteral("Override сброшен, переподключаюсь…"));
}

// The main screen reconnects also when the screen has gone meanwhile: the
// service holds the change either way.
QCoro::Task<void> DebugLogScreenState::overrideChanged(QPointer<DebugLogScreenState> self, AsyncAction reconnect,
                                                       bool active, QString notice) {
  // The banner flag changes at once only on a standing screen; the reconnect runs either way.
  if (self && self->mounted()) {
    self->overrideActive_ = active;
    emit self->configChanged();
  }
  if (reconnect) co_await reconnect();
  if (!self) co_return;
  if (self->mounted()) SnackBars::instance().show(notice);
  // Reloads the config, the node id and the override flag after the reconnect.
  co_await self->_loadXrayConfig();
}

// Status table -------------------------------------------------------------

QCoro::Task<void> DebugLogScreenState::_loadTestStatus() {
  const QPointer<DebugLogScreenState> self(this);
  // Polled every kTestRefresh by the constructor's timer; each result replaces the whole snapshot.
  TestStatusSnapshot snapshot = co_await TestStatusService::instance().snapshot();
  if (!self || !self->mounted()) co_return;
  self->testSnapshot_ = std::move(snapshot);
  emit self->testChanged();
}

QVariantList DebugLogScreenState::testRows() const {
  // There are no rows until the first snapshot arrives.
  if (!testSnapshot_) return {};
  const TestStatusSnapshot& s = *testSnapshot_;
  const auto row = [](const char* key, const char* label, const QString& value) {
    return QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)},
                       {QStringLiteral("label"), QString::fromLatin1(label)},
                       {QStringLiteral("value"), value}};
  };
  // Each row has a fixed key, a shown label and a text value; utunPresent is rendered as true or
  // false.
  return {row("qel.connState", "Connection state", QString::fromStdString(s.connectionState)),
          row("qel.utunPresent", "utun present", s.utunPresent ? QStringLiteral("true") : QStringLiteral("false")),
          row("qel.lastDisconnectReason", "Last disconnect", QString::fromStdString(s.lastDisconnectReason)),
          row("qel.serverReplaceCount", "SERVER_REPLACE", QString::number(s.counts.serverReplaceCount)),
          row("qel.reconnectCount", "reconnect", QString::number(s.counts.reconnectCount)),
          row("qel.jetsamCount", "jetsam", QString::number(s.counts.jetsamCount))};
}

// Snack bars and texts -------------------------------------------------------

void DebugLogScreenState::_showCopiedSnack(std::optional<size_t> count) {
  // The callers have already written the clipboard; only the notice depends on the screen still
  // standing.
  if (!mounted()) return;
  SnackBars::instance().showBrief(count ? QStringLiteral("Скопированы последние %1 строк").arg(*count)
                                        : QStringLiteral("Скопировано в буфер обмена"));
}

// Fixed texts that the view reads by key.
QVariantMap DebugLogScreenState::texts() {
  return {
      {QStringLiteral("back"), QStringLiteral("Назад")},
      {QStringLiteral("title"), QStringLiteral("Debug")},
      {QStringLiteral("tabs"), QStringList{QStringLiteral("HTTP"), QStringLiteral("XRAY CORE"),
                                           QStringLiteral("XRAY JSON"), QStringLiteral("TEST")}},
      {QStringLiteral("httpFilterHint"), QStringLiteral("Фильтр по URL...")},
      {QStringLiteral("xrayFilterHint"), QStringLiteral("Фильтр по логам...")},
      {QStringLiteral("noLogs"), QStringLiteral("Нет логов")},
      {QStringLiteral("xrayUnavailable"), QStringLiteral("Логи xray core недоступны на этой платформе.")},
      {QStringLiteral("request"), QStringLiteral("Request:")},
      {QStringLiteral("response"), QStringLiteral("Response:")},
      {QStringLiteral("configHidden"), QStringLiteral("Конфиг скрыт в релизной сборке")},
      {QStringLiteral("overrideBanner"), QStringLiteral("Активен свой конфиг (override)")},
      {QStringLiteral("reset"), QStringLiteral("Сбросить")},
      {QStringLiteral("nodeIdPrefix"), QStringLiteral("node_id: ")},
  };
}

RouteSpec debugLogRoute(Navigator& navigator, AsyncAction onConfigOverrideChanged, TextClipboard& clipboard) {
  // Each spec makes a fresh state, and its constructor starts that state's loads at once.
  return RouteSpec::page(QString::fromLatin1(kDebugLogRoute),
                         QUrl(QStringLiteral("qrc:/qt/qml/Qel/screens/debug_log/DebugLogScreen.qml")),
                         std::make_unique<DebugLogScreenState>(navigator, std::move(onConfigOverrideChanged), clipboard));
}

void addDebugLogRoute(RouteTable& table, Navigator& navigator) {
  // The factory reads the reconnect callback from the route arguments and uses the application
  // clipboard.
  table.add(QString::fromLatin1(kDebugLogRoute), [&navigator](const QVariant& arguments) {
    return debugLogRoute(navigator, arguments.value<MenuRouteArguments>().onConfigOverrideChanged,
                         TextClipboard::application());
  });
}

}  // namespace qel
