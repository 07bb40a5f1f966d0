// The statistics page over a real statistics service in virtual time and a
// fixed zone: which body shows, the cards' numbers and units, what the
// period selector reads, reloads on connects, and a failing read.
#include <gtest/gtest.h>

#include <QCoroSignal>
#include <QGuiApplication>
#include <QObject>

#include <stdlib.h>
#include <time.h>

#include <memory>
#include <stdexcept>

#include "app/screens/documents/document_routes.h"
#include "app/screens/stats/stats_route.h"
#include "app/screens/stats/stats_screen.h"
#include "app/services/stats/stats_service.h"
#include "app/services/storage/preferences.h"
#include "app/shell/kit/motion_switch.h"
#include "app/shell/navigator/navigator.h"
#include "support/console_capture/console_capture.h"
#include "support/event_loop/run_until.h"
#include "support/temp_dir/temp_dir.h"
#include "support/view_harness/view_harness.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel::testing {
namespace {

using namespace std::chrono_literals;

// The virtual clock starts at local midnight: every session below is today.
class UtcZone : public ::testing::Environment {
 public:
  // Sets TZ for the whole test program and calls tzset so the C library rereads it, making local
  // time UTC in every test.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};
// Registered during static initialisation; googletest takes ownership and runs SetUp before the
// first test. The pointer is kept only so that the call runs.
const auto* const kZone = ::testing::AddGlobalTestEnvironment(new UtcZone);

// A read that waits until the test lets it go.
class Gate : public QObject {
  Q_OBJECT
 signals:
  // Emitted by a test to let every read waiting on this gate finish.
  void opened();
};

// Stands in for a statistics read. It suspends until the gate opens, then yields an empty
// aggregate, so the screen stays in its loading state until the test releases it.
QCoro::Task<StatsAggregate> heldTotals(Gate* gate) {
  co_await qCoro(gate, &Gate::opened);
  co_return StatsAggregate{};
}

class StatsScreenTest : public ::testing::Test {
 protected:
  // The QML views need a QGuiApplication, which is created once for the suite.
  static void SetUpTestSuite() { EnsureApplication<QGuiApplication>(); }
  // Animations are off so one settle shows the final state. The destructor turns them back on
  // because MotionSwitch is one shared instance.
  StatsScreenTest() { MotionSwitch::instance().setAnimationsEnabled(false); }
  ~StatsScreenTest() override { MotionSwitch::instance().setAnimationsEnabled(true); }

  // One session of that length and traffic, ended now.
  void session(Millis length, int64_t bytes, const std::string& server = "Германия") {
    service.recordConnect(server);
    service.setCurrentSessionDirectionBytes(bytes, 0);
    clock.advance(length);
    service.recordDisconnect();
  }
  // Loads the stats QML with this screen as its model, then settles so the bodies and cards are
  // final.
  void show(StatsScreen& screen) {
    harness.loadWithModel(QStringLiteral("screens/stats/StatsScreen.qml"), &screen);
    harness.settle();
  }
  // Grabs the default size and a 420x640 layout, then restores the default size so later checks in
  // the same test see the usual layout.
  void grabBoth(const QString& state) {
    harness.grab(state);
    harness.resize(420, 640);
    harness.grab(state + "-420x640");
    harness.resize(ViewHarness::kWidth, ViewHarness::kHeight);
  }

  ConsoleLines console;
  TempDir folder;
  VirtualScheduler clock;
  // Members are built in declaration order. The override routes scheduler time to the virtual
  // clock before the service exists, and the preferences file lives in the temp folder made above.
  Scheduler::Override useClock{clock};
  Preferences preferences{QString::fromStdString((folder.path() / "preferences.ini").string())};
  StatsService service{preferences};
  ViewHarness harness{QStringLiteral("stats")};
};

// With no session at all, the empty body shows. Each of the four period buttons is named after the
// screen's period title at the same index.
TEST_F(StatsScreenTest, APeriodWithoutSessionsShowsTheEmptyBody) {
  StatsScreen screen(service);
  show(screen);
  EXPECT_EQ(screen.body(), "empty");
  EXPECT_TRUE(harness.visible("statsEmpty"));
  EXPECT_FALSE(harness.visible("statsData"));
  EXPECT_EQ(harness.text("statsTitle"), "Статистика QEL");
  EXPECT_EQ(harness.text("statsEmptyTitle"), "Пока нет данных");
  EXPECT_EQ(harness.text("statsEmptyText"), "Статистика появится после первого подключения к QEL");
  EXPECT_EQ(harness.accessibleName("statsConnect"), "ПОДКЛЮЧИТЬСЯ");
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(harness.accessibleName("statsPeriod" + QString::number(i)), screen.periodTitles()[i]);
  EXPECT_EQ(screen.periodTitles(), (QStringList{"Сегодня", "Неделя", "Месяц", "Всё время"}));
  grabBoth("empty");
}

TEST_F(StatsScreenTest, ARunningSessionShowsOneConnectionAndNoTraffic) {
  // A connect without a disconnect gives one connection and no disconnection. Traffic shows as
  // zero in КБ, and the average has no value, so it shows a dash.
  service.recordConnect("Германия");
  StatsScreen screen(service);
  show(screen);
  EXPECT_EQ(screen.body(), "data");
  EXPECT_EQ(harness.text("statsConnectionsValue"), "1");
  EXPECT_EQ(harness.text("statsDisconnectionsValue"), "0");
  EXPECT_EQ(harness.text("statsTrafficValue"), "0");
  EXPECT_EQ(harness.text("statsTrafficUnit"), "КБ");
  EXPECT_EQ(harness.text("statsAverageValue"), "—");
  // The connections card carries no unit.
  EXPECT_FALSE(harness.visible("statsConnectionsUnit"));
}

TEST_F(StatsScreenTest, TheCardsShowHoursMinutesAndTrafficUnits) {
  struct Case {
    Millis length;
    int64_t bytes;
    const char* hours;
    const char* minutes;  // "" when the card shows none
    const char* traffic;
    const char* unit;
    const char* average;
  };
  // Examples: 2h 5min 30s shows 2 and 5, with the seconds dropped. Exactly 3h has no minute part,
  // but the average still reads 3ч 0м. 512 bytes is 0.5 КБ, 1048576 is 1.0 МБ, and 5368709120,
  // five times 1073741824, is 5.0 ГБ. 40s shows 0 hours and an average of only 0м.
  const Case cases[] = {
      {2h + 5min + 30s, 0, "2", "5", "0", "КБ", "2ч 5м"},
      {3h, 512, "3", "", "0.5", "КБ", "3ч 0м"},
      {40s, 1048576, "0", "", "1.0", "МБ", "0м"},
      {59min + 59s, 5368709120, "0", "59", "5.0", "ГБ", "59м"},
      {60min, 1024, "1", "", "1.0", "КБ", "1ч 0м"},
  };
  for (const Case& c : cases) {
    // Each case gets its own store and service so the counts start at zero. The clock is shared,
    // but this session spans only the length advanced between its connect and disconnect.
    TempDir own;
    Preferences store(QString::fromStdString((own.path() / "p.ini").string()));
    StatsService fresh(store);
    fresh.recordConnect("Германия");
    fresh.setCurrentSessionDirectionBytes(c.bytes, 0);
    clock.advance(c.length);
    fresh.recordDisconnect();
    StatsScreen screen(fresh);
    show(screen);
    SCOPED_TRACE(std::string(c.traffic) + " " + c.unit + ", " + c.average);
    EXPECT_EQ(harness.text("statsTimeValue"), c.hours);
    EXPECT_EQ(harness.text("statsTimeUnit"), "ч");
    // The minute value is visible exactly when the case expects one.
    EXPECT_EQ(harness.visible("statsTimeSecondValue"), std::string(c.minutes) != "");
    EXPECT_EQ(harness.text("statsTimeSecondValue"), c.minutes);
    EXPECT_EQ(harness.text("statsTrafficValue"), c.traffic);
    EXPECT_EQ(harness.text("statsTrafficUnit"), c.unit);
    EXPECT_EQ(harness.text("statsConnectionsValue"), "1");
    EXPECT_EQ(harness.text("statsDisconnectionsValue"), "1");
    EXPECT_EQ(harness.text("statsAverageValue"), c.average);
    EXPECT_EQ(harness.text("statsTopServerValue"), "Германия");
  }
}

TEST_F(StatsScreenTest, DurationPartsAndUnitsAtTheirEdges) {
  // Minutes are nullopt when zero. 59s is 0 hours with no minutes, 60s gives one minute, 60min is
  // one hour with no minutes, and 61min is one hour and one minute.
  EXPECT_EQ(DurationParts::of(59s), (DurationParts{0, std::nullopt}));
  EXPECT_EQ(DurationParts::of(60s), (DurationParts{0, 1}));
  EXPECT_EQ(DurationParts::of(60min), (DurationParts{1, std::nullopt}));
  EXPECT_EQ(DurationParts::of(61min), (DurationParts{1, 1}));
  // Unit thresholds: below 1048576 bytes is КБ, from there up to below 1073741824 is МБ, and from
  // 1073741824 on is ГБ.
  EXPECT_EQ(trafficUnit(1048575), "КБ");
  EXPECT_EQ(trafficUnit(1048576), "МБ");
  EXPECT_EQ(trafficUnit(1073741823), "МБ");
  EXPECT_EQ(trafficUnit(1073741824), "ГБ");
}

TEST_F(StatsScreenTest, OnlyANewPeriodReads) {
  std::vector<StatsPeriod> reads;
  // The injected reader records each period asked for and returns an empty aggregate.
  StatsScreen screen(service, [&](StatsPeriod period) {
    reads.push_back(period);
    // An immediately invoked coroutine lambda wraps the value in a task that returns it unchanged.
    return [](StatsAggregate totals) -> QCoro::Task<StatsAggregate> { co_return totals; }(StatsAggregate{});
  });
  show(screen);
  ASSERT_EQ(reads, std::vector<StatsPeriod>{StatsPeriod::today});
  // Clicking the period that is already selected does not read again.
  harness.click("statsPeriod0");
  EXPECT_EQ(reads.size(), 1u);
  // A new period reads once. Index 1 is week, and index 3 below is all.
  harness.click("statsPeriod1");
  EXPECT_EQ(reads, (std::vector<StatsPeriod>{StatsPeriod::today, StatsPeriod::week}));
  EXPECT_EQ(screen.period(), 1);
  EXPECT_TRUE(harness.read("statsPeriod1", "selected").toBool());
  EXPECT_FALSE(harness.read("statsPeriod0", "selected").toBool());
  harness.click("statsPeriod3");
  EXPECT_EQ(reads.back(), StatsPeriod::all);
}

TEST_F(StatsScreenTest, AConnectOrDisconnectWhileShownReloads) {
  StatsScreen screen(service);
  show(screen);
  ASSERT_EQ(screen.body(), "empty");
  // A connect on the service while the page is shown triggers a reload; settle lets it finish
  // before the card is read.
  service.recordConnect("Финляндия");
  harness.settle();
  EXPECT_EQ(screen.body(), "data");
  EXPECT_EQ(harness.text("statsConnectionsValue"), "1");
  clock.advance(10min);
  // Ten minutes of virtual time before the disconnect put 10 in the minute part of the time card.
  service.recordDisconnect();
  harness.settle();
  EXPECT_EQ(harness.text("statsDisconnectionsValue"), "1");
  EXPECT_EQ(harness.text("statsTimeSecondValue"), "10");
  EXPECT_EQ(harness.text("statsTopServerValue"), "Финляндия");
  grabBoth("data");
}

TEST_F(StatsScreenTest, TheSkeletonShowsWhileAReadRuns) {
  Gate gate;
  // Every read waits on the gate, so the body stays loading until the signal below.
  StatsScreen screen(service, [&gate](StatsPeriod) { return heldTotals(&gate); });
  show(screen);
  EXPECT_EQ(screen.body(), "loading");
  EXPECT_TRUE(harness.visible("statsLoading"));
  EXPECT_FALSE(harness.visible("statsEmpty"));
  grabBoth("loading");
  // Opening the gate completes the read with an empty aggregate, so the body moves to empty.
  Q_EMIT gate.opened();
  harness.settle();
  EXPECT_EQ(screen.body(), "empty");
}

TEST_F(StatsScreenTest, AFailingReadEndsInTheEmptyBodyAndIsPrinted) {
  service.recordConnect("Германия");
  StatsScreen screen(service, [](StatsPeriod) -> QCoro::Task<StatsAggregate> {
    // The co_return makes this lambda a coroutine, so the throw lands in the returned task and
    // surfaces when the screen awaits it, not when the reader is called.
    if (true) throw std::runtime_error("store unreadable");
    co_return StatsAggregate{};
  });
  show(screen);
  // Although a session was recorded, the failed read leaves the empty body.
  EXPECT_EQ(screen.body(), "empty");
  EXPECT_TRUE(harness.visible("statsEmpty"));
  // The service prints one line made of its prefix and the exception's text.
  EXPECT_EQ(ConsoleLines::startingWith("[StatsService] aggregate failed: "),
            std::vector<std::string>{"[StatsService] aggregate failed: store unreadable"});
}

TEST_F(StatsScreenTest, ALateReadOfAGoneScreenIsDropped) {
  Gate gate;
  auto screen = std::make_unique<StatsScreen>(service, [&gate](StatsPeriod) { return heldTotals(&gate); });
  // The screen is destroyed while its read is still held at the gate.
  screen.reset();
  Q_EMIT gate.opened();
  // Settling after the gate opens lets the late read finish; reaching SUCCEED without a crash is
  // the whole check.
  Settle();
  SUCCEED();
}

TEST_F(StatsScreenTest, BackAndConnectCloseTheirOwnPage) {
  Navigator navigator;
  harness.load(QStringLiteral("shell/navigator/RouteHost.qml"),
               {{QStringLiteral("navigator"), QVariant::fromValue(&navigator)}});
  // A document page sits below, so each stats page must close only itself and return the navigator
  // to that base route.
  const RouteId base = navigator.push(documentViewerRoute(kTermsOfUse));
  for (const char* control : {"statsBack", "statsConnect"}) {
    navigator.push(statsRoute(service));
    harness.settle();
    // Both back and connect pop only the stats page: depth returns to 1 and the base route is on
    // top again.
    harness.click(control);
    EXPECT_EQ(navigator.depth(), 1) << control;
    EXPECT_EQ(navigator.top()->id(), base) << control;
  }
}

}  // namespace
}  // namespace qel::testing

#include "stats_screen_test.moc"
