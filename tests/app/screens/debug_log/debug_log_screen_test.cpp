// The debug screen through the real route host: the request log from the
// real debug log service, the engine's lines and status from the scripted
// engine, copies on the application's clipboard, in virtual time.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>

#include <functional>

#include "app/core/messenger/app_messenger.h"
#include "app/core/v2ray/vantle_v2ray_method_channel.h"
#include "app/core/v2ray/vpn_core.h"
#include "app/screens/debug_log/debug_log_screen_state.h"
#include "app/screens/debug_log/override_sheet_model.h"
#include "app/screens/debug_log/text_clipboard.h"
#include "app/services/async/off_ui_thread.h"
#include "app/services/debug_log/debug_log_service.h"
#include "app/services/storage/storage_paths.h"
#include "app/shell/kit/motion_switch.h"
#include "app/shell/kit/snack_bars.h"
#include "app/shell/navigator/navigator.h"
#include "app/shell/shell_palette.h"
#include "support/console_capture/console_capture.h"
#include "support/event_loop/run_until.h"
#include "support/scripted_engine/scripted_engine.h"
#include "support/temp_dir/temp_dir.h"
#include "support/view_harness/view_harness.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel::testing {
namespace {

using uie::EncodableList;
using uie::EncodableMap;
using uie::EncodableValue;

// The channel name under which the scripted engine answers engine calls such as getLogs and
// getConnectionState.
constexpr const char* kEngine = MethodChannelVantleV2ray::kMethodChannel;
const QString kScreen = QStringLiteral("route:") + QString::fromLatin1(kDebugLogRoute);
// harness.has(kOverride) tells whether the override sheet's route is on screen.
const QString kOverride = QStringLiteral("route:") + QString::fromLatin1(kOverrideSheetRouteName);
// A link with an upper-case scheme; the tests search console output and the request log for its id
// part to show that it is never written out.
const std::string kLink = "VLESS://b831381d-6324-4d53-ad4f-8cda48b30811@node.example:443?security=tls&type=tcp#n";

// A reconnect that takes a second of virtual time, as the main screen's does.
QCoro::Task<void> slowReconnect(int* calls) {
  // Sleeps on Scheduler::current(), which here is the virtual clock, so the count rises only after
  // the test moves the clock a full second.
  co_await Scheduler::current().sleep(std::chrono::seconds(1));
  ++*calls;
}

class DebugLogScreenTest : public ::testing::Test {
 protected:
  // One scripted engine serves the whole suite: app_messenger and the platform instance are
  // installed from it once and keep using it, so it is never deleted and each test only resets it.
  static void SetUpTestSuite() {
    EnsureApplication<QGuiApplication>();
    static auto* shared = new ScriptedEngine();
    engine_ = shared;
    app_messenger::install(shared->app().raw());
    // Engine calls go through the method channel implementation into the scripted engine's app
    // side.
    VantleV2rayPlatform::setInstance(std::make_shared<MethodChannelVantleV2ray>(shared->app()));
  }

  DebugLogScreenTest() {
    // Times in rows and copies are formatted in UTC, the zone the expected texts assume.
    setenv("TZ", "UTC", 1);
    tzset();
    // The debug log file goes into this test's own temporary root.
    storage_paths::setRoot(QString::fromStdString(root.path().string()));
    // Drops the replies and the call log left by earlier tests.
    engine().reset();
    // With animations off, a settle leaves transitions finished.
    MotionSwitch::instance().setAnimationsEnabled(false);
    harness.load(QStringLiteral("shell/navigator/RouteHost.qml"),
                 {{QStringLiteral("navigator"), QVariant::fromValue(navigator.get())}});
    // /main lies under the debug page, so back and Escape return there.
    navigator->push(RouteSpec::page(QStringLiteral("/main"), basePageUrl()));
    // Registers the debug log route in the navigator's table, from which open() builds it by name.
    addDebugLogRoute(navigator->table(), *navigator);
    harness.settle();
  }
  ~DebugLogScreenTest() override {
    // The navigator goes first so its routes and their models are released; Settle then runs
    // whatever they leave behind before the singletons are reset.
    navigator.reset();
    Settle();
    // Snack bars are a shared singleton, so a notice from one test must not reach the next.
    SnackBars::instance().clear();
    MotionSwitch::instance().setAnimationsEnabled(true);
    storage_paths::setRoot(QString());
  }

  ScriptedEngine& engine() { return *engine_; }

  void open() {
    // As the menu opens it: by name, with the main screen's reconnect.
    const MenuRouteArguments arguments{nullptr, [this] { return slowReconnect(&reconnects); }};
    screen = navigator->push(navigator->table().build(QString::fromLatin1(kDebugLogRoute), QVariant::fromValue(arguments)));
    // Waits for all three loads (request log, engine lines and config) before any check.
    ASSERT_TRUE(RunUntil([&] { return !state()->httpLoading() && !state()->xrayLoading() && !state()->configLoading(); }));
    harness.settle();
  }
  DebugLogScreenState* state() {
    Route* route = navigator->route(screen);
    // Returns null once the route is gone, so callers after the page closes must check the pointer
    // before using it.
    return route ? qobject_cast<DebugLogScreenState*>(route->model()) : nullptr;
  }
  // `count` request-log entries a millisecond apart, the newest last.
  void logRequests(int count) {
    QFuture<void> last;
    for (int i = 0; i < count; ++i) {
      // Each entry is a millisecond after the last, so their times order them; even 750 entries
      // fall inside the first second and all show 00:00:00.
      clock.advance(std::chrono::milliseconds(1));
      last = DebugLogService::instance().log("GET", "https://api.example/v1/item/" + std::to_string(i), 200, 5);
    }
    ASSERT_TRUE(RunUntil([&] { return last.isFinished(); }));
  }
  void choose(const char* value) {
    // The menu must be open for its items to exist as click targets named debugMenu:<value>.
    harness.click(QStringLiteral("debugMenuButton"));
    harness.settle();
    harness.click(QStringLiteral("debugMenu:") + QString::fromLatin1(value));
    harness.settle();
  }
  // A copy of the request log, chosen from the menu, until it is written.
  void copyHttp(const char* value) {
    choose(value);
    // The copy is written off the UI thread, so the clipboard is final only once httpCopying turns
    // false.
    ASSERT_TRUE(RunUntil([&] { return !state()->httpCopying(); }));
  }
  // Clicks the tab and waits until its page has swiped into the window.
  void showTab(int tab) {
    harness.click(QStringLiteral("debugTab%1").arg(tab));
    awaitPageInPlace();
  }
  void awaitPageInPlace() {
    // Indexed by currentTab(), in tab order: requests, engine lines, config, test.
    static const char* const pages[] = {"httpPage", "xrayPage", "configPage", "testPage"};
    const QString page = QString::fromLatin1(pages[state()->currentTab()]);
    ASSERT_TRUE(RunUntil([&] {
      harness.settle();
      // The page is in place once its left edge is within half a pixel of the window's; the settle
      // inside the loop lets the swipe move on each round.
      return std::abs(harness.item(page)->mapToScene(QPointF(0, 0)).x()) < 0.5;
    }));
  }
  // At 472 x 844, then at the smallest window once the pages have followed
  // its width.
  void grabBothSizes(const QString& name) {
    harness.grab(name);
    // A resize puts the pages out of line until they follow the new width, so each grab waits for
    // the page first.
    harness.resize(ViewHarness::kMinimumWidth, ViewHarness::kMinimumHeight);
    awaitPageInPlace();
    harness.grab(name + QStringLiteral("-420x640"));
    harness.resize(ViewHarness::kWidth, ViewHarness::kHeight);
    awaitPageInPlace();
  }
  static QString clipboard() { return QGuiApplication::clipboard()->text(); }
  // Counts getConnectionState calls in the engine's log, to tell whether polling is still going
  // on.
  int connectionStateCalls() {
    int calls = 0;
    for (const std::string& method : engine().log()) calls += method == "getConnectionState";
    return calls;
  }

  TempDir root;
  VirtualScheduler clock{TimePoint(std::chrono::seconds(1735689600))};  // 2025-01-01 00:00:00 UTC
  // Declared after clock, so the virtual clock is the current scheduler for the whole test and
  // stops being so before the clock is destroyed.
  Scheduler::Override useClock{clock};
  // Held by pointer so the destructor can release the navigator before anything else.
  std::unique_ptr<Navigator> navigator = std::make_unique<Navigator>();
  ViewHarness harness{QStringLiteral("debug_log")};
  RouteId screen = 0;
  int reconnects = 0;

 private:
  static ScriptedEngine* engine_;
};

ScriptedEngine* DebugLogScreenTest::engine_ = nullptr;

TEST_F(DebugLogScreenTest, CopyingTheLast500TakesTheNewestInTheCopyFormat) {
  // 749 GET entries numbered 0 to 748, then one POST, for 750 in all.
  logRequests(749);
  clock.advance(std::chrono::milliseconds(1));
  auto written = DebugLogService::instance().log("POST", "https://api.example/v1/logs/upload", 201, 87,
                                                 std::string("late"), std::string("{\"a\":1}"), std::string("{}"));
  ASSERT_TRUE(RunUntil([&] { return written.isFinished(); }));
  open();
  EXPECT_EQ(harness.text("httpCount"), QStringLiteral("750 запросов за 3 дня"));
  EXPECT_FALSE(harness.visible("debugMenu"));
  copyHttp("copy_last_500");

  const QStringList blocks = clipboard().split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
  ASSERT_EQ(blocks.size(), 500);
  // The copy is newest first: the POST comes with all its fields, each indented two spaces, and
  // Error last.
  EXPECT_EQ(blocks[0],
            QStringLiteral("01-01 00:00:00 POST https://api.example/v1/logs/upload\n  Status: 201\n  Duration: 87ms\n"
                           "  Request: {\"a\":1}\n  Response: {}\n  Error: late"));
  // A GET with no bodies and no error shows only its status and duration.
  EXPECT_EQ(blocks[1], QStringLiteral("01-01 00:00:00 GET https://api.example/v1/item/748\n  Status: 200\n  Duration: 5ms"));
  // The 500 blocks are the POST and 499 GETs, from 748 down to 250, since 748 − 250 + 1 = 499.
  EXPECT_EQ(blocks[499].section(QLatin1Char('\n'), 0, 0), QStringLiteral("01-01 00:00:00 GET https://api.example/v1/item/250"));
  // Every block, the last one included, ends in a blank line.
  EXPECT_TRUE(clipboard().endsWith(QStringLiteral("ms\n\n")));
  EXPECT_EQ(SnackBars::instance().text(), QStringLiteral("Скопированы последние 500 строк"));
  // The copy's notice is brief and is gone after kBriefMs.
  clock.advance(std::chrono::milliseconds(SnackBars::kBriefMs));
  EXPECT_FALSE(SnackBars::instance().shown());

  // The plain copy takes all 750 entries and shows its own notice.
  copyHttp("copy");
  EXPECT_EQ(clipboard().split(QStringLiteral("\n\n"), Qt::SkipEmptyParts).size(), 750);
  EXPECT_EQ(SnackBars::instance().text(), QStringLiteral("Скопировано в буфер обмена"));
}

TEST_F(DebugLogScreenTest, CopyingTheLast500OfFewerTakesThemAll) {
  logRequests(120);
  open();
  copyHttp("copy_last_500");
  EXPECT_EQ(clipboard().split(QStringLiteral("\n\n"), Qt::SkipEmptyParts).size(), 120);
  // With fewer than 500 entries, the notice names the number actually copied.
  EXPECT_EQ(SnackBars::instance().text(), QStringLiteral("Скопированы последние 120 строк"));
}

TEST_F(DebugLogScreenTest, TheEngineTabCopiesItsNewestLines) {
  EncodableList lines;
  for (int i = 0; i < 750; ++i) lines.push_back("line " + std::to_string(i));
  engine().succeed(kEngine, "getLogs", lines);
  open();
  showTab(DebugLogScreenState::XrayCore);
  EXPECT_EQ(harness.text("xrayCount"), QStringLiteral("750 записей"));
  choose("copy_last_500");
  const QStringList copied = clipboard().split(QLatin1Char('\n'));
  ASSERT_EQ(copied.size(), 500);
  EXPECT_EQ(copied.front(), QStringLiteral("line 250"));
  EXPECT_EQ(copied.back(), QStringLiteral("line 749"));
  EXPECT_EQ(SnackBars::instance().text(), QStringLiteral("Скопированы последние 500 строк"));

  // After clearing, the count falls to zero and the page shows its unavailable note.
  choose("clear");
  ASSERT_TRUE(RunUntil([&] { return harness.text("xrayCount") == QStringLiteral("0 записей"); }));
  EXPECT_TRUE(harness.visible("xrayUnavailable"));
}

TEST_F(DebugLogScreenTest, TheFilterPostKeepsMethodUrlAndErrorMatches) {
  // Five entries a millisecond apart; an empty error text means no error is logged.
  for (const auto& [method, url, err] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {"GET", "https://api.example/v1/POSTcards", ""},
           {"POST", "https://api.example/v1/subscription", ""},
           {"GET", "https://api.example/v1/profile", "Postgres went away"},
           {"GET", "https://api.example/v1/regions", ""},
           {"MIRROR", "probe https://m.example -> fail ms=3", "timeout"},
       }) {
    clock.advance(std::chrono::milliseconds(1));
    std::optional<std::string> error;
    if (*err) error = err;
    // There is no status or duration, so the copied blocks below have neither line.
    auto written = DebugLogService::instance().log(method, url, std::nullopt, std::nullopt, error);
    ASSERT_TRUE(RunUntil([&] { return written.isFinished(); }));
  }
  open();
  harness.click(QStringLiteral("httpFilterInput"));
  // "post" matches the POSTcards url, the POST method and the Postgres error, but neither regions
  // nor the MIRROR entry.
  harness.type(QStringLiteral("post"));
  // The filter is applied asynchronously, so the count has to be awaited.
  ASSERT_TRUE(RunUntil([&] { return harness.text("httpCount") == QStringLiteral("3 запросов за 3 дня"); }));
  harness.settle();
  // Rows are newest first and show only the path: profile, then subscription, then POSTcards.
  EXPECT_EQ(harness.text("httpPath0"), QStringLiteral("/v1/profile"));
  EXPECT_EQ(harness.text("httpMethod1"), QStringLiteral("POST"));
  EXPECT_EQ(harness.text("httpPath2"), QStringLiteral("/v1/POSTcards"));
  harness.grab(QStringLiteral("http-filtered"));
  // The copy takes what the filter shows.
  copyHttp("copy");
  const QStringList blocks = clipboard().split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
  ASSERT_EQ(blocks.size(), 3);
  // A filtered copy keeps the same newest-first order and the same block format.
  EXPECT_EQ(blocks[0], QStringLiteral("01-01 00:00:00 GET https://api.example/v1/profile\n  Error: Postgres went away"));
  EXPECT_EQ(blocks[1], QStringLiteral("01-01 00:00:00 POST https://api.example/v1/subscription"));
}

// Holds the long work pool on one thread of its own until released: work
// sent off the UI thread waits there meanwhile.
class HeldPool {
 public:
  // Records the thread count, limits the pool to one thread and fills that thread with a task that
  // blocks on the semaphore, so anything sent to the pool queues behind it.
  HeldPool() : threads_(pool().maxThreadCount()) {
    pool().setMaxThreadCount(1);
    pool().start([this] { held_.acquire(); });
  }
  ~HeldPool() {
    // Releasing before the count is restored frees the pool even when a test stopped early.
    release();
    pool().setMaxThreadCount(threads_);
  }
  // Lets the work through and waits until it has all ended.
  void release() {
    // A test may release before the destructor does; the flag stops the semaphore from being
    // released twice.
    if (released_) return;
    released_ = true;
    held_.release();
    // Returns only once the blocking task and all work queued behind it have run.
    pool().waitForDone();
  }

 private:
  static QThreadPool& pool() { return longWorkPool(); }
  int threads_;
  QSemaphore held_;
  bool released_ = false;
};

TEST_F(DebugLogScreenTest, TheCopyIsWrittenOffTheUiThreadUnderTheSpinner) {
  logRequests(30);
  open();
  // A known text that shows whether the copy ever wrote.
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  HeldPool held;
  choose("copy_last_500");
  Settle();
  harness.settle();
  // The window goes on while the copy waits for its thread.
  EXPECT_TRUE(state()->httpCopying());
  EXPECT_TRUE(harness.visible("httpCopySpinner"));
  EXPECT_EQ(clipboard(), QStringLiteral("before"));
  EXPECT_FALSE(SnackBars::instance().shown());
  harness.click(QStringLiteral("httpItem0"));
  harness.settle();
  // The page still responds to taps while the copy waits.
  EXPECT_TRUE(harness.read("httpItem0", "expanded").toBool());

  held.release();
  ASSERT_TRUE(RunUntil([&] { return !state()->httpCopying(); }));
  harness.settle();
  EXPECT_FALSE(harness.visible("httpCopySpinner"));
  // Once released, the copy writes all 30 blocks and only then shows its notice.
  EXPECT_EQ(clipboard().split(QStringLiteral("\n\n"), Qt::SkipEmptyParts).size(), 30);
  EXPECT_EQ(SnackBars::instance().text(), QStringLiteral("Скопированы последние 30 строк"));
}

TEST_F(DebugLogScreenTest, ACopyThatEndsAfterThePageWentDoesNothing) {
  logRequests(30);
  open();
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  HeldPool held;
  // A QPointer, since the page's state may be destroyed before the copy ends.
  const QPointer<DebugLogScreenState> copying(state());
  choose("copy");
  ASSERT_TRUE(copying->httpCopying());
  harness.click(QStringLiteral("debugBack"));
  harness.settle();
  ASSERT_FALSE(navigator->isActive(screen));

  held.release();
  // The wait ends when the state is gone or its copy reports done.
  ASSERT_TRUE(RunUntil([&] { return !copying || !copying->httpCopying(); }));
  Settle();
  harness.settle();
  // A copy that finished after the page closed changed neither the clipboard nor the notices.
  EXPECT_EQ(clipboard(), QStringLiteral("before"));
  EXPECT_FALSE(SnackBars::instance().shown());
}

TEST_F(DebugLogScreenTest, StatusColoursBordersAndExpansionByPosition) {
  const ShellPalette& palette = ShellPalette::instance();
  QColor errorBorder = palette.error();
  // Error rows use the error colour at 30% opacity for their border.
  errorBorder.setAlphaF(0.3);
  const struct {
    std::optional<int64_t> status;
    const char* err;
    QColor statusColor;
    QColor border;
  } cases[] = {
      {201, nullptr, palette.success(), palette.border()},
      {302, nullptr, palette.textMuted(), palette.border()},
      {404, nullptr, palette.warning(), errorBorder},
      {503, nullptr, palette.error(), errorBorder},
      {std::nullopt, "refused", palette.textMuted(), errorBorder},
  };
  for (const auto& c : cases) {
    clock.advance(std::chrono::milliseconds(1));
    std::optional<std::string> err;
    if (c.err) err = c.err;
    // Every entry has both bodies, so any row can be expanded to show them.
    auto written = DebugLogService::instance().log("GET", "https://api.example/v1/x", c.status, 10, err,
                                                   std::string("{\"q\":1}"), std::string("{\"r\":2}"));
    ASSERT_TRUE(RunUntil([&] { return written.isFinished(); }));
  }
  open();
  const HttpLogListModel& items = *state()->httpModel();
  ASSERT_EQ(items.rowCount(), 5);
  for (int i = 0; i < 5; ++i) {
    // Rows are newest first, so row i holds case 4 − i, and row 1 is the 503 entry.
    const auto& c = cases[4 - i];  // newest first
    SCOPED_TRACE(i);
    // A row without a status has no status label to read.
    if (c.status) EXPECT_EQ(harness.color(QStringLiteral("httpStatus%1").arg(i)), c.statusColor);
    EXPECT_EQ(items.data(items.index(i), HttpLogListModel::StatusColorRole).value<QColor>(), c.statusColor);
    EXPECT_EQ(items.data(items.index(i), HttpLogListModel::BorderColorRole).value<QColor>(), c.border);
    EXPECT_EQ(harness.read(QStringLiteral("httpItem%1").arg(i), "borderColor").value<QColor>(), c.border);
  }
  EXPECT_EQ(harness.color("httpMethod0"), palette.accent());

  // Bodies stay hidden until the row is tapped.
  EXPECT_FALSE(harness.visible("httpRequest1"));
  harness.click(QStringLiteral("httpItem1"));
  harness.settle();
  EXPECT_TRUE(harness.visible("httpRequest1"));
  EXPECT_EQ(harness.text("httpRequest1Body"), QStringLiteral("{\"q\":1}"));
  EXPECT_EQ(harness.text("httpResponse1Body"), QStringLiteral("{\"r\":2}"));
  grabBothSizes(QStringLiteral("http"));
  // Each body block is as tall as its text and its padding, no taller.
  for (const QString block : {QStringLiteral("httpRequest1"), QStringLiteral("httpResponse1")}) {
    SCOPED_TRACE(block.toStdString());
    const QQuickItem* text = harness.item(block + QStringLiteral("Body"));
    // The body box is the text's height plus 12 of padding.
    EXPECT_EQ(harness.item(block + QStringLiteral("Box"))->height(), text->implicitHeight() + 12);
    EXPECT_EQ(harness.item(block)->height(), harness.item(block)->implicitHeight());
  }
  // The same position stays expanded under a filter.
  QSignalSpy filtered(state()->httpModel(), &QAbstractItemModel::modelReset);
  // Only GET entries were logged, so all five rows remain and the model is reset once.
  state()->setHttpFilter(QStringLiteral("GET"));
  ASSERT_TRUE(RunUntil([&] { return filtered.count() == 1; }));
  harness.settle();
  // Expansion follows the row position, so row 1 is still open after the reset.
  EXPECT_TRUE(harness.visible("httpRequest1"));
}

// An expand or a collapse changes its item only: the list stays where it
// was, with the same items.
TEST_F(DebugLogScreenTest, ExpandingAnItemKeepsTheListWhereItWas) {
  logRequests(60);
  open();
  QQuickItem* list = harness.item(QStringLiteral("httpList"));
  // Scrolls well down, so an unchanged position cannot be confused with the top of the list.
  list->setProperty("contentY", 900);
  harness.settle();
  const qreal scrolled = list->property("contentY").toReal();
  ASSERT_GT(scrolled, 0);
  // An item well inside the window.
  QQuickItem* tapped = nullptr;
  // Picks the first item lying more than 50 px inside both edges of the list.
  for (int i = 0; i < 60 && !tapped; ++i) {
    const QString name = QStringLiteral("httpItem%1").arg(i);
    if (!harness.has(name)) continue;
    QQuickItem* candidate = harness.item(name);
    const qreal top = candidate->mapToItem(list, QPointF(0, 0)).y();
    if (top > 50 && top + candidate->height() < list->height() - 50) tapped = candidate;
  }
  ASSERT_NE(tapped, nullptr);
  const QString name = tapped->objectName();
  for (const bool expanded : {true, false}) {
    SCOPED_TRACE(expanded);
    harness.click(name);
    harness.settle();
    // Both times it must be the same object, not a new delegate, with contentY unchanged.
    EXPECT_EQ(harness.item(name), tapped) << "the same item";
    EXPECT_EQ(tapped->property("expanded").toBool(), expanded);
    EXPECT_EQ(list->property("contentY").toReal(), scrolled);
  }
}

TEST_F(DebugLogScreenTest, TestValuesFollowTheEngineEvery2sUntilBack) {
  engine().succeed(kEngine, "getConnectionState", "CONNECTING");
  engine().succeed(VpnCore::kHostChannel, "hasTunnelUtun", true);
  open();
  showTab(DebugLogScreenState::Test);
  EXPECT_FALSE(harness.visible("debugMenuButton"));  // the test tab offers no menu
  // The test values appear once the first poll has answered.
  ASSERT_TRUE(RunUntil([&] { return harness.has("qel.connState"); }));
  harness.settle();
  EXPECT_EQ(harness.text("qel.connState"), QStringLiteral("CONNECTING"));
  EXPECT_EQ(harness.accessibleDescription("qel.connState"), QStringLiteral("CONNECTING"));
  EXPECT_EQ(harness.accessibleDescription("qel.utunPresent"), QStringLiteral("true"));
  EXPECT_EQ(harness.accessibleDescription("qel.lastDisconnectReason"), QStringLiteral("-"));
  for (const char* key : {"qel.serverReplaceCount", "qel.reconnectCount", "qel.jetsamCount"})
    EXPECT_EQ(harness.accessibleDescription(QString::fromLatin1(key)), QStringLiteral("0"));
  harness.grab(QStringLiteral("test"));

  engine().succeed(kEngine, "getConnectionState", "CONNECTED");
  // The next poll is due two seconds after the first: at 1999 ms the old value holds, and at 2000
  // ms the new state shows.
  clock.advance(std::chrono::milliseconds(1999));
  harness.settle();
  EXPECT_EQ(harness.accessibleDescription("qel.connState"), QStringLiteral("CONNECTING"));
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(RunUntil([&] { return harness.accessibleDescription("qel.connState") == "CONNECTED"; }));

  harness.click(QStringLiteral("debugBack"));
  harness.settle();
  EXPECT_FALSE(navigator->isActive(screen));
  // The calls so far; six more seconds would bring three more polls if polling outlived the page.
  const int calls = connectionStateCalls();
  clock.advance(std::chrono::seconds(6));
  harness.settle();
  EXPECT_EQ(connectionStateCalls(), calls);
}

TEST_F(DebugLogScreenTest, ThreeQuickTapsOnTheConfigPageOpenTheOverrideSheet) {
  open();
  showTab(DebugLogScreenState::XrayJson);
  // In this build the config text is hidden and the node id line is not shown.
  EXPECT_EQ(harness.text("configHidden"), QStringLiteral("Конфиг скрыт в релизной сборке"));
  EXPECT_FALSE(harness.visible("nodeIdLine"));
  harness.grab(QStringLiteral("xray-json"));
  const auto tapAfter = [&](int ms) {
    clock.advance(std::chrono::milliseconds(ms));
    harness.click(QStringLiteral("configPage"));
    harness.settle();
  };
  // The first two taps count one and two; the 600 ms pause restarts the count at one, the next tap
  // makes two, and only the following 400 ms tap makes the three that open the sheet.
  tapAfter(0);
  tapAfter(400);
  tapAfter(600);  // a pause of 600 ms starts the count again
  tapAfter(400);
  EXPECT_FALSE(harness.has(kOverride));
  tapAfter(400);
  ASSERT_TRUE(harness.has(kOverride));
  EXPECT_EQ(harness.text("overrideTitle"), QStringLiteral("Свой конфиг / vless://"));
  EXPECT_EQ(harness.read("overrideField", "placeholderText").toString(),
            QStringLiteral("vless://… или {\"inbounds\":[…]}"));
  EXPECT_FALSE(harness.visible("overrideReset"));
  harness.grab(QStringLiteral("override-sheet"));
}

// The sheet closed in each of its ways, the same gesture opens it again on
// the same page.
TEST_F(DebugLogScreenTest, TheOverrideGestureOpensTheSheetAgainAfterItClosed) {
  open();
  showTab(DebugLogScreenState::XrayJson);
  const auto threeTaps = [&] {
    for (int i = 0; i < 3; ++i) {
      // Taps 200 ms apart, inside the interval the gesture needs.
      clock.advance(std::chrono::milliseconds(200));
      harness.click(QStringLiteral("configPage"));
      harness.settle();
    }
  };
  const struct {
    const char* way;
    std::function<void()> close;
  } ways[] = {
      {"Escape", [&] { harness.key(Qt::Key_Escape); }},
      {"a tap outside", [&] { harness.clickAt(QPointF(ViewHarness::kWidth / 2.0, 20)); }},
      {"Применить", [&] { harness.click(QStringLiteral("overrideApply")); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    // Two rounds show that the gesture works again after each way of closing, not just once.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      threeTaps();
      ASSERT_TRUE(harness.has(kOverride));
      way.close();
      harness.settle();
      ASSERT_FALSE(harness.has(kOverride));
      clock.advance(std::chrono::seconds(5));  // past the refusal's snack bar
      harness.settle();
    }
  }
}

// The sheet holds what a hand does on it: taps on its own surface are not
// taps of the page beneath, which would open a second sheet over it, and a
// drag across it does not swipe the page to another tab, where the sheet
// would close over a page without the gesture.
TEST_F(DebugLogScreenTest, TapsAndDragsOnTheOverrideSheetStayOffThePageBeneath) {
  open();
  showTab(DebugLogScreenState::XrayJson);
  const auto threeTapsOn = [&](const QString& target) {
    for (int i = 0; i < 3; ++i) {
      clock.advance(std::chrono::milliseconds(200));
      // No settle between taps, unlike the other helpers.
      harness.click(target);
    }
  };
  threeTapsOn(QStringLiteral("configPage"));
  ASSERT_TRUE(harness.has(kOverride));
  // The depth with one sheet open; taps on the sheet must leave it unchanged.
  const int depth = navigator->depth();

  for (const char* part : {"overrideTitle", "overrideDescription"}) {
    SCOPED_TRACE(part);
    threeTapsOn(QString::fromLatin1(part));
    EXPECT_EQ(navigator->depth(), depth) << "a second sheet";
  }
  QQuickItem* description = harness.item(QStringLiteral("overrideDescription"));
  const QPointF middle = description->mapToScene(QPointF(description->width() / 2, description->height() / 2));
  // A 300 px horizontal drag across the sheet's description.
  harness.drag(middle + QPointF(150, 0), middle - QPointF(150, 0));
  awaitPageInPlace();
  EXPECT_EQ(state()->currentTab(), DebugLogScreenState::XrayJson);
  EXPECT_TRUE(harness.has(kOverride));

  harness.key(Qt::Key_Escape);
  ASSERT_FALSE(harness.has(kOverride));
  // After Escape, the gesture on the page opens the sheet again.
  threeTapsOn(QStringLiteral("configPage"));
  EXPECT_TRUE(harness.has(kOverride));
}

TEST_F(DebugLogScreenTest, AnUpperCaseLinkIsAppliedAndASocksLinkRefused) {
  // Captures console lines so the end of the test can search them.
  ConsoleLines console;
  open();
  showTab(DebugLogScreenState::XrayJson);
  // The socks link comes first, to be refused, then the other link, to be applied.
  for (const std::string& text : {std::string("socks://dXNlcjpwYXNz@127.0.0.1:1080#private"), kLink}) {
    SCOPED_TRACE(text);
    pushOverrideSheet(*navigator, *state());
    harness.settle();
    harness.click(QStringLiteral("overrideField"));
    harness.type(QString::fromStdString(text));
    harness.click(QStringLiteral("overrideApply"));
    harness.settle();
    // Whether the input is refused or applied, Apply closes the sheet.
    EXPECT_FALSE(harness.has(kOverride));
  }
  // The refused one: its snack bar, no reconnect; the applied one: the
  // banner until the reload after the reconnect.
  EXPECT_EQ(SnackBars::instance().text(), QStringLiteral("Не удалось распарсить конфиг / ссылку"));
  EXPECT_TRUE(harness.visible("overrideBanner"));
  harness.grab(QStringLiteral("xray-json-override"));
  // Applying does not reconnect at once; four seconds of virtual time later, one reconnect has run
  // and the config has reloaded.
  EXPECT_EQ(reconnects, 0);
  clock.advance(std::chrono::seconds(4));
  ASSERT_TRUE(RunUntil([&] { return reconnects == 1 && !state()->configLoading(); }));
  harness.settle();
  EXPECT_EQ(SnackBars::instance().text(), QStringLiteral("Override применён, переподключаюсь…"));
  EXPECT_FALSE(harness.visible("overrideBanner"));

  // Neither the socks credentials nor the link's id may appear in console output or the request
  // log.
  for (const std::string& line : ConsoleLines::lines()) {
    EXPECT_EQ(line.find("dXNlcjpwYXNz"), std::string::npos) << line;
    EXPECT_EQ(line.find("b831381d"), std::string::npos) << line;
  }
  for (const DebugLogEntry& entry : Await(DebugLogService::instance().getLogs()))
    EXPECT_EQ(entry.toJson().dump().find("b831381d"), std::string::npos);
}

// The refusal's notice stays for 4 s; a sheet opened again meanwhile
// keeps its buttons clear of it, at both window sizes.
TEST_F(DebugLogScreenTest, TheRefusalsNoticeLeavesTheReopenedSheetsButtonsClear) {
  open();
  showTab(DebugLogScreenState::XrayJson);
  pushOverrideSheet(*navigator, *state());
  harness.settle();
  harness.click(QStringLiteral("overrideField"));
  harness.type(QStringLiteral("not a config"));
  harness.click(QStringLiteral("overrideApply"));
  ASSERT_EQ(SnackBars::instance().text(), QStringLiteral("Не удалось распарсить конфиг / ссылку"));
  // The sheet opens again while the refusal's notice is still up.
  pushOverrideSheet(*navigator, *state());
  harness.settle();
  // The scene rectangle of a named item.
  const auto rect = [&](const char* name) {
    QQuickItem* item = harness.item(QString::fromLatin1(name));
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  };
  for (const QSize size : {QSize(ViewHarness::kWidth, ViewHarness::kHeight),
                           QSize(ViewHarness::kMinimumWidth, ViewHarness::kMinimumHeight)}) {
    SCOPED_TRACE(size.height());
    harness.resize(size.width(), size.height());
    awaitPageInPlace();
    ASSERT_TRUE(harness.visible("snackBar"));
    // The notice must not cover the Apply button and must end above the sheet's card.
    EXPECT_FALSE(rect("snackBar").intersects(rect("overrideApply")));
    EXPECT_LE(rect("snackBar").bottom(), rect("overrideSheetCard").top());
    harness.grab(QStringLiteral("override-sheet-under-notice-%1x%2").arg(size.width()).arg(size.height()));
  }
}

TEST_F(DebugLogScreenTest, ResettingFromTheBannerOrTheSheetReconnects) {
  open();
  showTab(DebugLogScreenState::XrayJson);
  const auto applied = [&] {
    // Applies directly through the state, bypassing the sheet.
    state()->_applyOverride(kLink);
    ASSERT_TRUE(RunUntil([&] { return state()->overrideActive(); }));
    // The banner is laid out on a later frame.
    QQuickItem* reset = harness.item(QStringLiteral("overrideBannerReset"));
    ASSERT_TRUE(RunUntil([&] {
      harness.settle();
      // The reset button counts as laid out once it has moved off the scene's left edge.
      return reset->mapToScene(QPointF(0, 0)).x() > 0;
    }));
  };
  applied();
  ASSERT_TRUE(harness.visible("overrideBanner"));
  harness.click(QStringLiteral("overrideBannerReset"));
  ASSERT_TRUE(RunUntil([&] { return !state()->overrideActive(); }));
  harness.settle();
  EXPECT_FALSE(harness.visible("overrideBanner"));

  applied();
  pushOverrideSheet(*navigator, *state());
  harness.settle();
  ASSERT_TRUE(harness.visible("overrideReset"));
  // Resetting from the sheet also closes it.
  harness.click(QStringLiteral("overrideReset"));
  harness.settle();
  EXPECT_FALSE(harness.has(kOverride));
  // Two applies and two resets, each waiting for its own reconnect: the
  // clock moves on once the next one has begun its second's wait.
  while (reconnects < 4) {
    const int before = reconnects;
    // Waits for either a new reconnect or clock.dueAt reporting something due within the next
    // second, so the clock moves only after a reconnect has begun its sleep; each of the four
    // reconnects takes one advance.
    ASSERT_TRUE(RunUntil([&] { return reconnects > before || clock.dueAt(clock.now() + std::chrono::seconds(1), 0); }));
    // Advances only when no reconnect happened during the wait.
    if (reconnects == before) clock.advance(std::chrono::seconds(1));
  }
  ASSERT_TRUE(RunUntil([&] { return reconnects == 4 && !state()->configLoading(); }));
  std::vector<QString> snacks;
  // Notices queue, so each one is read and then pushed out by advancing kDefaultMs; at most four
  // are read.
  for (int i = 0; i < 4 && SnackBars::instance().shown(); ++i) {
    snacks.push_back(SnackBars::instance().text());
    clock.advance(std::chrono::milliseconds(SnackBars::kDefaultMs));
  }
  const QString appliedText = QStringLiteral("Override применён, переподключаюсь…");
  const QString resetText = QStringLiteral("Override сброшен, переподключаюсь…");
  // Two applies and two resets leave two notices of each kind.
  EXPECT_EQ(std::count(snacks.begin(), snacks.end(), appliedText), 2);
  EXPECT_EQ(std::count(snacks.begin(), snacks.end(), resetText), 2);
}

TEST_F(DebugLogScreenTest, OneEscapeWithTheMenuOpenClosesOnlyTheMenu) {
  open();
  harness.click(QStringLiteral("debugMenuButton"));
  harness.settle();
  ASSERT_TRUE(harness.visible(QStringLiteral("debugMenu")));
  // The first Escape closes only the menu; the page stays until the second.
  harness.key(Qt::Key_Escape);
  EXPECT_FALSE(harness.visible(QStringLiteral("debugMenu")));
  EXPECT_TRUE(navigator->isActive(screen)) << "the page stands";
  harness.key(Qt::Key_Escape);
  EXPECT_FALSE(navigator->isActive(screen)) << "the next Escape leaves the page";
}

TEST_F(DebugLogScreenTest, GalleryOfEveryTabAndTheOverrideSheetAtBothSizes) {
  logRequests(3);
  // One plain line, one warning line and one error line for the engine tab.
  engine().succeed(kEngine, "getLogs", EncodableList{"[libxray] started", "W/ slow handshake", "E/ tun failed"});
  // A long node id for the session.
  engine().succeed(VpnCore::kHostChannel, "getSession", EncodableMap{{"node_id", "node-7f3a-long-identifier-of-a-node"}});
  open();
  grabBothSizes(QStringLiteral("gallery-http"));
  showTab(DebugLogScreenState::XrayCore);
  grabBothSizes(QStringLiteral("gallery-xray-core"));
  harness.click(QStringLiteral("debugMenuButton"));
  harness.settle();
  grabBothSizes(QStringLiteral("gallery-xray-core-menu"));
  // Choosing refresh closes the menu before the config tab is shown.
  harness.click(QStringLiteral("debugMenu:refresh"));
  showTab(DebugLogScreenState::XrayJson);
  grabBothSizes(QStringLiteral("gallery-xray-json"));
  pushOverrideSheet(*navigator, *state());
  harness.settle();
  grabBothSizes(QStringLiteral("gallery-override-sheet"));
  // Closes the sheet before moving to the test tab.
  harness.key(Qt::Key_Escape);
  showTab(DebugLogScreenState::Test);
  ASSERT_TRUE(RunUntil([&] { return harness.has("qel.connState"); }));
  grabBothSizes(QStringLiteral("gallery-test"));
}

}  // namespace
}  // namespace qel::testing
