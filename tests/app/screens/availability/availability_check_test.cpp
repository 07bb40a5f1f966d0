// The availability check page against loopback services: results handed
// in show at once, a page without them checks at once, the button is dead
// while a check runs, a finished check reaches the cache and the main
// screen, and a page closed during a check changes neither.
#include <gtest/gtest.h>

#include <QPointer>

#include <fstream>
#include <optional>
#include <vector>

#include "app/screens/availability/availability_check_screen_state.h"
#include "app/services/probe/availability_cache.h"
#include "app/shell/shell_palette.h"
#include "fake_backend/loopback_hosts.h"
#include "support/console_capture/console_capture.h"
#include "support/status_server/status_server.h"
#include "tests/app/screens/page_fixture.h"

namespace qel::testing {
namespace {

using namespace std::chrono_literals;

// The seven display names, in the order the rows are checked by index; both target builders below
// take their names from here.
const char* const kNames[] = {"Twitch", "YouTube", "Steam", "Roblox", "Xbox Gaming", "Epic Games", "Ubisoft"};

// Seven targets; the first `answering` get 204, the others 503.
std::vector<ProbeTarget> statusTargets(const StatusServer& server, int answering) {
  std::vector<ProbeTarget> targets;
  // With answering at 5, t0 to t4 ask for /status/204 and t5 and t6 ask for /status/503, which
  // gives five reachable targets and two unreachable ones.
  for (int i = 0; i < 7; ++i)
    targets.push_back({"t" + std::to_string(i), kNames[i], server.url(i < answering ? "/status/204" : "/status/503"),
                       0xFF000000});
  return targets;
}

// All seven ask the silent host for /robots.txt, so a check over them stays running as long as the
// held-check test needs it to.
std::vector<ProbeTarget> silentTargets(const SilentHost& host) {
  std::vector<ProbeTarget> targets;
  for (int i = 0; i < 7; ++i) targets.push_back({"s" + std::to_string(i), kNames[i], host.url("/robots.txt"), 0});
  return targets;
}

// Seven results of the real targets: the first `ok` reachable, with a
// latency of 120 ms except the second, which has none.
std::vector<ProbeResult> given(int ok) {
  std::vector<ProbeResult> results;
  for (int i = 0; i < 7; ++i) {
    // Each result starts with no latency and takes probeTargets()'s target at the same index, not
    // one of the test targets built above.
    ProbeResult r{probeTargets()[i], i < ok ? ProbeStatus::ok : ProbeStatus::unreachable, std::nullopt};
    // For given(5), rows 0, 2, 3 and 4 get 120 ms, row 1 is ok with no latency, and rows 5 and 6
    // are unreachable with none.
    if (i < ok && i != 1) r.latencyMs = 120;
    results.push_back(r);
  }
  return results;
}

int okCount(const std::vector<ProbeResult>& results) {
  return static_cast<int>(std::count_if(results.begin(), results.end(),
                                        [](const ProbeResult& r) { return r.status == ProbeStatus::ok; }));
}

// Opens the availability route through PageTest, and keeps the screen's state object and every
// result set the page hands back.
class AvailabilityPage : public PageTest {
 protected:
  AvailabilityPage() : PageTest("availability") {}

  // std::nullopt makes the page start a check as it opens; a filled vector is shown as given.
  RouteId open(std::optional<std::vector<ProbeResult>> results, std::vector<ProbeTarget> targets) {
    AvailabilityCheckScreenState::Setup setup;
    setup.targets = std::move(targets);
    const RouteId id = show(availabilityCheckRoute(
        std::move(results), [this](const std::vector<ProbeResult>& r) { refreshed.push_back(r); },
        std::move(setup)));
    // Taken from the top route's model right after show, so it belongs to the page just opened;
    // the QPointer turns null once that model is destroyed.
    state = qobject_cast<AvailabilityCheckScreenState*>(navigator->top()->model());
    return id;
  }
  bool finishCheck() {
    // A null state never counts as finished, so the wait fails if the page is gone; the settle
    // lets the view catch up with the last results.
    const bool done = RunUntil([&] { return state && !state->running(); });
    harness.settle();
    return done;
  }
  std::optional<AvailabilityCacheEntry> cached() { return AvailabilityCache(preferences()).read(); }
  bool retryEnabled() { return harness.read("availabilityRetry", "enabled").toBool(); }
  // Counts availabilityPlaceholder0, 1 and so on up to the first one missing; a running check
  // shows seven.
  int placeholders() {
    int n = 0;
    while (harness.has(QStringLiteral("availabilityPlaceholder") + QString::number(n))) ++n;
    return n;
  }

  // Answers the /status paths, and seen() lists the requests it got, so an empty list means no
  // check reached it.
  StatusServer server{0ms};
  QPointer<AvailabilityCheckScreenState> state;
  // Holds one entry per call of the refresh callback, each the full result set of a finished
  // check.
  std::vector<std::vector<ProbeResult>> refreshed;
};

TEST_F(AvailabilityPage, HandedResultsShowAtOnceWithTheirSummaryAndCount) {
  struct Case {
    int ok;
    const char* state;
    const char* title;
    const char* text;
    const char* count;
  };
  // The number of reachable results picks the summary: five of seven is partial, seven is all-ok
  // and zero is none.
  const Case cases[] = {
      {5, "partial", "Доступ ограничен", "Похоже, соединение работает только для разрешённых сервисов",
       "5 из 7 доступны"},
      {7, "all-ok", "Интернет доступен", "Подключение работает без ограничений", "7 из 7 доступны"},
      {0, "none", "Нет подключения", "Проверьте сеть или попробуйте подключиться позже", "0 из 7 доступны"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // Every target answers, but handed results must not start a check, as the empty server log at
    // the end shows.
    const RouteId id = open(given(c.ok), statusTargets(server, 7));
    EXPECT_EQ(harness.text("availabilityTitle"), QStringLiteral("Проверка подключения"));
    EXPECT_EQ(harness.text("availabilityHeroTitle"), QString::fromUtf8(c.title));
    EXPECT_EQ(harness.text("availabilityHeroText"), QString::fromUtf8(c.text));
    EXPECT_EQ(harness.text("availabilityServicesTitle"), QStringLiteral("Доступность сервисов"));
    EXPECT_EQ(harness.text("availabilityCount"), QString::fromUtf8(c.count));
    EXPECT_FALSE(harness.visible("availabilityHeroSpinner"));
    EXPECT_EQ(placeholders(), 0);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(harness.text("availabilityName" + QString::number(i)), QString::fromUtf8(kNames[i]));
    EXPECT_TRUE(retryEnabled());
    gallery(QString::fromLatin1(c.state));
    // Each case closes its page and settles, so the next case opens a fresh page on the same
    // navigator.
    navigator->close(id);
    harness.settle();
  }
  // Handed results are only shown: in all three cases no request was made and nothing was handed
  // back.
  EXPECT_TRUE(server.seen().empty());
  EXPECT_TRUE(refreshed.empty());
}

TEST_F(AvailabilityPage, EachRowTellsItsStatusAndLatency) {
  open(given(5), statusTargets(server, 7));
  struct Row {
    int index;
    const char* status;
    const char* detail;
  };
  const Row rows[] = {
      {0, "Доступен", " · 120 мс"},
      {1, "Доступен", " · Нет ответа"},  // ok without a latency
      {6, "Недоступен", " · Нет ответа"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    const QString n = QString::number(r.index);
    EXPECT_EQ(harness.text("availabilityStatus" + n), QString::fromUtf8(r.status));
    EXPECT_EQ(harness.text("availabilityDetail" + n), QString::fromUtf8(r.detail));
    // The row's accessible description is the status followed by the detail, with the detail's
    // leading separator kept.
    EXPECT_EQ(harness.accessibleDescription("availabilityRow" + n),
              QString::fromUtf8(r.status) + QString::fromUtf8(r.detail));
  }
  // Reachable rows draw their status and name in stronger palette colours than unreachable rows.
  EXPECT_EQ(harness.color("availabilityStatus0"), ShellPalette::instance().success());
  EXPECT_EQ(harness.color("availabilityStatus6"), ShellPalette::instance().textMuted());
  EXPECT_EQ(harness.color("availabilityName0"), ShellPalette::instance().textPrimary());
  EXPECT_EQ(harness.color("availabilityName6"), ShellPalette::instance().textSecondary());
}

TEST_F(AvailabilityPage, AFinishedCheckReachesTheRowsTheCacheAndTheCallback) {
  // With no results the check starts at once, and five answering targets give a partial result.
  open(std::nullopt, statusTargets(server, 5));
  ASSERT_TRUE(finishCheck());
  EXPECT_EQ(harness.text("availabilityHeroTitle"), QStringLiteral("Доступ ограничен"));
  EXPECT_EQ(harness.text("availabilityCount"), QStringLiteral("5 из 7 доступны"));
  EXPECT_EQ(placeholders(), 0);
  EXPECT_EQ(harness.text("availabilityStatus4"), QStringLiteral("Доступен"));
  EXPECT_EQ(harness.text("availabilityStatus5"), QStringLiteral("Недоступен"));
  EXPECT_TRUE(retryEnabled());
  EXPECT_EQ(server.seen().size(), 7u);

  ASSERT_EQ(refreshed.size(), 1u);
  EXPECT_EQ(okCount(refreshed[0]), 5);
  EXPECT_EQ(refreshed[0].size(), 7u);
  // The cache knows only the application's own targets; the test's ids
  // are stored all the same.
  const std::optional<std::string> stored = preferences().getString(AvailabilityCache::kKey);
  ASSERT_TRUE(stored);
  // The reachable t0 entry carries a "p" field after its ok flag, while the unreachable t6 entry
  // is stored with its id and ok flag only.
  EXPECT_NE(stored->find(R"("id":"t0","ok":true,"p":)"), std::string::npos);
  EXPECT_NE(stored->find(R"({"id":"t6","ok":false})"), std::string::npos);
}

TEST_F(AvailabilityPage, RetryClearsTheRowsAndRunsOneFreshCheck) {
  // Starts from handed results where nothing is reachable, while every target now answers.
  open(given(0), statusTargets(server, 7));
  // The first click starts a check at once and replaces the rows with seven placeholders.
  harness.click("availabilityRetry");
  EXPECT_TRUE(state->running());
  EXPECT_EQ(placeholders(), 7);
  harness.click("availabilityRetry");  // dead while the check runs
  ASSERT_TRUE(finishCheck());
  EXPECT_EQ(harness.text("availabilityHeroTitle"), QStringLiteral("Интернет доступен"));
  EXPECT_EQ(harness.text("availabilityCount"), QStringLiteral("7 из 7 доступны"));
  // One callback and seven requests, not fourteen, show that the second click started nothing.
  EXPECT_EQ(refreshed.size(), 1u);
  EXPECT_EQ(server.seen().size(), 7u);
}

TEST_F(AvailabilityPage, AHeldCheckShowsTheLoadingLookKeepsTheButtonDeadAndClosingDropsIt) {
  SilentHost silent;
  open(std::nullopt, silentTargets(silent));
  EXPECT_TRUE(state->running());
  EXPECT_EQ(harness.text("availabilityHeroTitle"), QStringLiteral("Проверяем подключение…"));
  EXPECT_EQ(harness.text("availabilityHeroText"), QStringLiteral("Это займёт несколько секунд"));
  EXPECT_TRUE(harness.visible("availabilityHeroSpinner"));
  EXPECT_FALSE(harness.visible("availabilityCount"));
  EXPECT_EQ(placeholders(), 7);
  // While the check runs, the retry button is disabled and shows its spinner in place of its
  // label.
  EXPECT_FALSE(retryEnabled());
  EXPECT_TRUE(harness.visible("availabilityRetrySpinner"));
  EXPECT_FALSE(harness.visible("availabilityRetryLabel"));
  gallery(QStringLiteral("loading"));

  harness.click("availabilityBack");
  EXPECT_EQ(topName(), QStringLiteral("/main"));
  // The page's state object must be destroyed after the page closes, before any time passes.
  ASSERT_TRUE(RunUntil([&] { return state.isNull(); }));
  // Ten seconds later, a check that outlived its page would have reported; nothing reached the
  // callback or the cache key.
  advance(10s);
  EXPECT_TRUE(refreshed.empty());
  EXPECT_FALSE(preferences().contains(AvailabilityCache::kKey));
}

TEST_F(AvailabilityPage, AnEmptyListCountsAsNoCheckYet) {
  // An empty list is neither a result nor a request to check: the state is not running, yet the
  // title reads as checking, with no rows, no placeholders and retry enabled.
  open(std::vector<ProbeResult>{}, statusTargets(server, 7));
  EXPECT_FALSE(state->running());
  EXPECT_EQ(harness.text("availabilityHeroTitle"), QStringLiteral("Проверяем подключение…"));
  EXPECT_FALSE(harness.visible("availabilityCount"));
  EXPECT_EQ(placeholders(), 0);
  EXPECT_FALSE(harness.has("availabilityRow0"));
  EXPECT_TRUE(retryEnabled());
  EXPECT_TRUE(server.seen().empty());
  gallery(QStringLiteral("empty"));
}

// The state alone, with a store that cannot be written.
class AvailabilityCheckState : public ::testing::Test {
 protected:
  AvailabilityCheckState() {
    EnsureApplication<QGuiApplication>();
    // A file named blocker sits where the preferences folder has to be, so writing preferences.ini
    // under it fails.
    std::ofstream(root.path() / "blocker") << "a file where a folder should be";
  }

  TempDir root;
  // Declared after root, so root exists when this path is built; the blocker file is written only
  // in the constructor body, after all members are built.
  Preferences broken{QString::fromStdString((root.path() / "blocker" / "preferences.ini").string())};
  StatusServer server{0ms};
};

TEST_F(AvailabilityCheckState, AFailingCacheWriteIsPrintedAndTheResultsStillShownAndHandedBack) {
  ConsoleLines console;
  std::vector<std::vector<ProbeResult>> refreshed;
  AvailabilityCheckScreenState::Setup setup;
  setup.targets = statusTargets(server, 3);
  setup.preferences = &broken;
  AvailabilityCheckScreenState state(
      std::nullopt, [&](const std::vector<ProbeResult>& r) { refreshed.push_back(r); }, std::move(setup));
  // With no page, nothing starts the check, so start() is called directly.
  state.start();
  ASSERT_TRUE(RunUntil([&] { return !state.running(); }));

  ASSERT_TRUE(state.results());
  EXPECT_EQ(okCount(*state.results()), 3);
  // Three answering targets and four 503s make three of seven.
  EXPECT_EQ(state.countText(), QStringLiteral("3 из 7 доступны"));
  ASSERT_EQ(refreshed.size(), 1u);
  EXPECT_EQ(okCount(refreshed[0]), 3);
  // The failed write is printed exactly once, and the results are still kept and handed back.
  EXPECT_EQ(ConsoleLines::startingWith("[AvailabilityCache] write failed: ").size(), 1u);
}

}  // namespace
}  // namespace qel::testing
