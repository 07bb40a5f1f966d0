/*
 * Checks what MainScreenModel shows and does for given connection facts: each test builds the
 * model over fake facts and recorded actions, reads its display properties, and calls its actions
 * to see which recorded action, if any, results. The tables cover the toggle's gating, the status
 * chip, the button's look, ping, days, the server card, the availability card and the hint line,
 * most cases on a fresh model. The last test spies on the notify signal of each of the model's own
 * properties to check that a refresh announces only the properties whose value changed.
 */
#include "app/screens/main/main_screen_model.h"

#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QSignalSpy>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/app/screens/main/main_screen_fakes.h"

namespace qel {
namespace {

using testing::connectedFacts;
using testing::FakeFacts;
using testing::RecordedActions;

// The expected colours come from a default ShellColors, so the cases hold only while the model
// draws on the same values.
const ShellColors kColors{};

// Replaces the alpha rather than scaling it: at(kColors.error, 0.15) is the error colour at 15%
// opacity, whatever alpha it had before.
QColor at(QColor color, double alpha) {
  color.setAlphaF(alpha);
  return color;
}

FakeFacts idle() { return testing::idleFacts(); }

// recorded is declared before model, so it is built first and its actions exist when the model's
// constructor takes them; it is also destroyed after the model.
struct Screen {
  explicit Screen(const FakeFacts& facts) : model(facts.clone(), recorded.actions()) {}
  RecordedActions recorded;
  MainScreenModel model;
};

TEST(MainScreenModel, BeforeTheFirstLoadTheToggleIsInertDimmedAndTheDaysSpin) {
  // A default FakeFacts stands for the state before the first load here; the days spinner hides
  // the five days, and a toggle records nothing because the model checks its own enabled state.
  FakeFacts f;
  f.hasSubscription = true;
  f.daysLeft = 5;
  Screen s(f);
  EXPECT_FALSE(s.model.toggleEnabled());
  EXPECT_DOUBLE_EQ(s.model.buttonOpacity(), 0.5);
  EXPECT_TRUE(s.model.daysSpinner());
  EXPECT_FALSE(s.model.gradientShown());
  s.model.toggle();
  EXPECT_TRUE(s.recorded.calls.empty());
}

TEST(MainScreenModel, TheToggleReachesDisconnectConnectOrTheSubscriptionEndedSheet) {
  struct Case {
    const char* name;
    FakeFacts facts;
    const char* action;
  };
  FakeFacts zeroDays = idle();
  zeroDays.daysLeft = 0;
  FakeFacts none = idle();
  none.hasSubscription = false;
  // connectedFacts takes the verify count, as the chip table shows; at 0 the tunnel is up but not
  // yet verified, and the toggle still disconnects.
  FakeFacts verifying = connectedFacts(0);
  // The monitor between its stop of the old node and the new one's first
  // "CONNECTED": the session still runs, and the user may leave it.
  FakeFacts monitorBetweenNodes = idle();
  monitorBetweenNodes.monitorSwitching = true;
  const Case cases[] = {
      {"idle with days", idle(), "connect"},
      {"monitor between nodes", monitorBetweenNodes, "disconnect"},
      {"connected", connectedFacts(3), "disconnect"},
      {"connected while verifying", verifying, "disconnect"},
      {"no days left", zeroDays, "subscriptionEnded"},
      {"no subscription", none, "subscriptionEnded"},
  };
  // Every case, the ones without days included, must find the toggle enabled and record exactly
  // one action; zero days and no subscription both lead to the sheet rather than to connect.
  for (const auto& c : cases) {
    Screen s(c.facts);
    EXPECT_TRUE(s.model.toggleEnabled()) << c.name;
    s.model.toggle();
    EXPECT_EQ(s.recorded.calls, std::vector<std::string>{c.action}) << c.name;
  }
}

TEST(MainScreenModel, ABusyOrCoolingToggleRecordsNothing) {
  struct Case {
    const char* name;
    void (*set)(FakeFacts&);
  };
  const Case cases[] = {
      {"connecting", [](FakeFacts& f) { f.connecting = true; }},
      {"disconnecting", [](FakeFacts& f) { f.disconnecting = true; }},
      {"loop running", [](FakeFacts& f) { f.loopRunning = true; }},
      {"cooldown", [](FakeFacts& f) { f.toggleCooldown = true; }},
      {"not loaded", [](FakeFacts& f) { f.subscriptionLoaded = false; }},
  };
  for (const auto& c : cases) {
    // Each flag alone, set on top of a connected tunnel with three days, disables the toggle;
    // loopRunning does so even without switchFromActive.
    FakeFacts f = connectedFacts(3);
    c.set(f);
    Screen s(f);
    EXPECT_FALSE(s.model.toggleEnabled()) << c.name;
    s.model.toggle();
    EXPECT_TRUE(s.recorded.calls.empty()) << c.name;
  }
}

TEST(MainScreenModel, TheStatusChipFollowsTheFirstMatchingCondition) {
  struct Case {
    const char* name;
    FakeFacts facts;
    const char* text;
    QColor textColor, dot, fill, border;
    const char* semantics;
  };
  FakeFacts none = idle();
  none.hasSubscription = false;
  FakeFacts connecting = idle();
  connecting.connecting = true;
  FakeFacts switchFromIdle = idle();
  switchFromIdle.loopRunning = true;
  switchFromIdle.switchFromActive = true;
  switchFromIdle.connecting = true;
  FakeFacts switchWhileUp = connectedFacts(2);
  switchWhileUp.loopRunning = true;
  switchWhileUp.switchFromActive = true;
  FakeFacts loopNotFromActive = idle();
  loopNotFromActive.loopRunning = true;
  // The monitor between its stop of the old node and the new one's first
  // "CONNECTED".
  FakeFacts monitorBetweenNodes = idle();
  monitorBetweenNodes.monitorSwitching = true;
  // Verify count 0 with no start time shows the plain connected look, not the checking text that
  // count 1 shows.
  FakeFacts connectedUnknownStart = connectedFacts(0);
  connectedUnknownStart.connectedAtSet = false;

  // Contrast at 8%, the fill shared by the idle, connecting and tunnel-down switching rows.
  const QColor mutedFill = at(kColors.contrast, 0.08);
  // The semantics value follows the tunnel, not the text: a switch while up reads "CONNECTED" and
  // the monitor between nodes "DISCONNECTED", both under the same switching text; a loop from idle
  // keeps the idle text but turns the dot to pending.
  const Case cases[] = {
      {"idle", idle(), "НЕ ПОДКЛЮЧЁН", kColors.textMuted, kColors.textMuted, mutedFill,
       kColors.border, "DISCONNECTED"},
      {"no subscription", none, "НЕТ ПОДПИСКИ", kColors.error, kColors.error,
       at(kColors.error, 0.15), at(kColors.error, 0.30), "NO_SUBSCRIPTION"},
      {"connecting", connecting, "ПОДКЛЮЧЕНИЕ", kColors.pending, kColors.pending, mutedFill,
       kColors.border, "CONNECTING"},
      {"verify count 1", connectedFacts(1), "ПРОВЕРЯЕМ ПОДКЛЮЧЕНИЕ", kColors.pending,
       kColors.pending, at(kColors.pending, 0.15), at(kColors.pending, 0.30), "CONNECTED"},
      {"verify count 2", connectedFacts(2), "ПОДКЛЮЧЁН", kColors.accent, kColors.accent,
       at(kColors.accent, 0.15), at(kColors.accent, 0.30), "CONNECTED"},
      {"connected, start unknown", connectedUnknownStart, "ПОДКЛЮЧЁН", kColors.accent,
       kColors.accent, at(kColors.accent, 0.15), at(kColors.accent, 0.30), "CONNECTED"},
      {"switch from active, reconnecting", switchFromIdle, "ПЕРЕКЛЮЧАЕМ СЕРВЕР", kColors.pending,
       kColors.pending, mutedFill, kColors.border, "CONNECTING"},
      {"switch from active, still up", switchWhileUp, "ПЕРЕКЛЮЧАЕМ СЕРВЕР", kColors.pending,
       kColors.accent, at(kColors.accent, 0.15), at(kColors.accent, 0.30), "CONNECTED"},
      {"loop from idle", loopNotFromActive, "НЕ ПОДКЛЮЧЁН", kColors.textMuted, kColors.pending,
       mutedFill, kColors.border, "DISCONNECTED"},
      {"monitor switch between nodes", monitorBetweenNodes, "ПЕРЕКЛЮЧАЕМ СЕРВЕР", kColors.pending,
       kColors.pending, mutedFill, kColors.border, "DISCONNECTED"},
  };
  for (const auto& c : cases) {
    Screen s(c.facts);
    EXPECT_EQ(s.model.chipText(), QString::fromUtf8(c.text)) << c.name;
    EXPECT_EQ(s.model.chipTextColor(), c.textColor) << c.name;
    EXPECT_EQ(s.model.chipDotColor(), c.dot) << c.name;
    EXPECT_EQ(s.model.chipFill(), c.fill) << c.name;
    EXPECT_EQ(s.model.chipBorder(), c.border) << c.name;
    EXPECT_EQ(s.model.semanticsValue(), QString::fromUtf8(c.semantics)) << c.name;
  }
}

TEST(MainScreenModel, ASwitchFromAnActiveTunnelLabelsTheButtonAndLeavesTheOrbInert) {
  FakeFacts loop = connectedFacts(2);
  loop.loopRunning = true;
  loop.switchFromActive = true;
  Screen s(loop);
  EXPECT_EQ(s.model.buttonLabel(), QStringLiteral("ПЕРЕКЛЮЧАЕМ"));
  EXPECT_FALSE(s.model.toggleEnabled());
  // Disabled yet not dimmed: a switch in progress keeps full opacity even though the toggle is
  // off.
  EXPECT_EQ(s.model.buttonOpacity(), 1.0);
  s.model.toggle();
  EXPECT_TRUE(s.recorded.calls.empty());
}

TEST(MainScreenModel, TheButtonsLabelArrowsAndLookFollowTheState) {
  struct Case {
    const char* name;
    FakeFacts facts;
    const char* label;
    const char* before;
    const char* after;
    bool connectedLook;
    double pattern;
    QColor text, from, to;
  };
  FakeFacts connecting = idle();
  connecting.connecting = true;
  FakeFacts monitorBetweenNodes = idle();
  monitorBetweenNodes.monitorSwitching = true;
  // Accent mixed toward white by 0.6; the down look's fill runs from it to the accent, the
  // connected look's from a transparent accent to 20% accent.
  const QColor lightAccent = lerpColor(kColors.accent, Qt::white, 0.6);
  const Case cases[] = {
      {"idle", idle(), "ПОДКЛЮЧИТЬ", ">>>", "<<<", false, 0.15, kColors.onAccent, lightAccent,
       kColors.accent},
      {"connecting", connecting, "ПОДКЛЮЧАЕМ", ">>>", "<<<", false, 0.15, kColors.onAccent,
       lightAccent, kColors.accent},
      {"connected", connectedFacts(2), "ОТКЛЮЧИТЬ", "<<<", ">>>", true, 0.02, kColors.accent,
       at(kColors.accent, 0.0), at(kColors.accent, 0.20)},
      // The engine carries nothing between two nodes: the user's switch's
      // label, on the look of a tunnel that is down.
      {"monitor between nodes", monitorBetweenNodes, "ПЕРЕКЛЮЧАЕМ", ">>>", "<<<", false, 0.15,
       kColors.onAccent, lightAccent, kColors.accent},
  };
  for (const auto& c : cases) {
    Screen s(c.facts);
    EXPECT_EQ(s.model.buttonLabel(), QString::fromUtf8(c.label)) << c.name;
    EXPECT_EQ(s.model.arrowBefore(), QString::fromUtf8(c.before)) << c.name;
    EXPECT_EQ(s.model.arrowAfter(), QString::fromUtf8(c.after)) << c.name;
    EXPECT_EQ(s.model.buttonConnectedLook(), c.connectedLook) << c.name;
    EXPECT_DOUBLE_EQ(s.model.patternOpacity(), c.pattern) << c.name;
    EXPECT_EQ(s.model.buttonTextColor(), c.text) << c.name;
    EXPECT_EQ(s.model.buttonFillFrom(), c.from) << c.name;
    EXPECT_EQ(s.model.buttonFillTo(), c.to) << c.name;
  }
}

TEST(MainScreenModel, TheCooldownDimsTheButtonOnlyWhenIdle) {
  struct Case {
    const char* name;
    void (*set)(FakeFacts&);
    double opacity;
  };
  // The cooldown dims the button to 0.5 only while idle; with connecting or a loop running it
  // stays at 1.0, while disconnecting and an unloaded subscription dim it with no cooldown at all.
  const Case cases[] = {
      {"idle", [](FakeFacts&) {}, 1.0},
      {"cooldown idle", [](FakeFacts& f) { f.toggleCooldown = true; }, 0.5},
      {"cooldown connecting",
       [](FakeFacts& f) { f.toggleCooldown = f.connecting = true; }, 1.0},
      {"cooldown switching",
       [](FakeFacts& f) { f.toggleCooldown = f.loopRunning = true; }, 1.0},
      {"disconnecting", [](FakeFacts& f) { f.disconnecting = true; }, 0.5},
      {"not loaded", [](FakeFacts& f) { f.subscriptionLoaded = false; }, 0.5},
  };
  for (const auto& c : cases) {
    FakeFacts f = idle();
    c.set(f);
    Screen s(f);
    EXPECT_DOUBLE_EQ(s.model.buttonOpacity(), c.opacity) << c.name;
  }
}

TEST(MainScreenModel, ThePingShowsItsSignalAndFigure) {
  struct Case {
    bool connected;
    std::optional<int64_t> ping;
    const char* signal;
    bool signalSpinner;
    bool pingSpinner;
    const char* figure;
    const char* unit;
  };
  // The thresholds as traced: 85 and 99 are strong, 120 and 299 medium, 300 weak. -1 is a ping
  // being measured, with a signal spinner, and a ping spinner only while connected; no ping at all
  // shows no icon, no spinner and a dash. When idle, the icon still follows the last ping but the
  // figure is a dash.
  const Case cases[] = {
      {true, 85, "assets/24x24/signal-strong.svg", false, false, "85", "мс"},
      {true, 99, "assets/24x24/signal-strong.svg", false, false, "99", "мс"},
      {true, 120, "assets/24x24/signal-medium.svg", false, false, "120", "мс"},
      {true, 299, "assets/24x24/signal-medium.svg", false, false, "299", "мс"},
      {true, 300, "assets/24x24/signal-weak.svg", false, false, "300", "мс"},
      {true, -1, "", true, true, "—", ""},
      {true, std::nullopt, "", false, false, "—", ""},
      {false, 85, "assets/24x24/signal-strong.svg", false, false, "—", ""},
      {false, -1, "", true, false, "—", ""},
  };
  for (const auto& c : cases) {
    FakeFacts f = c.connected ? connectedFacts(2) : idle();
    f.pingMs = c.ping;
    Screen s(f);
    // Names the case in failure messages, as in "connected 120" or "idle none".
    const std::string name = (c.connected ? "connected " : "idle ") +
                             (c.ping ? std::to_string(*c.ping) : std::string("none"));
    EXPECT_EQ(s.model.signalAsset(), QString::fromUtf8(c.signal)) << name;
    EXPECT_EQ(s.model.signalSpinner(), c.signalSpinner) << name;
    EXPECT_EQ(s.model.pingSpinner(), c.pingSpinner) << name;
    EXPECT_EQ(s.model.pingFigure(), QString::fromUtf8(c.figure)) << name;
    EXPECT_EQ(s.model.pingUnit(), QString::fromUtf8(c.unit)) << name;
  }
  // Between two nodes the last ping is that of the node gone: no signal, no
  // figure, as the orb shows no tunnel.
  for (const std::optional<int64_t> ping : {std::optional<int64_t>(85), std::optional<int64_t>(-1)}) {
    FakeFacts f = idle();
    f.monitorSwitching = true;
    f.pingMs = ping;
    Screen s(f);
    EXPECT_EQ(s.model.signalAsset(), QString()) << *ping;
    EXPECT_FALSE(s.model.signalSpinner()) << *ping;
    EXPECT_FALSE(s.model.pingSpinner()) << *ping;
    EXPECT_EQ(s.model.pingFigure(), QStringLiteral("—")) << *ping;
    EXPECT_EQ(s.model.orbAsset(), QStringLiteral("assets/disconnected.svg")) << *ping;
    EXPECT_EQ(s.model.chipText(), QStringLiteral("ПЕРЕКЛЮЧАЕМ СЕРВЕР")) << *ping;
    EXPECT_EQ(s.model.buttonLabel(), QStringLiteral("ПЕРЕКЛЮЧАЕМ")) << *ping;
  }
}

TEST(MainScreenModel, TheDaysFigureWordAndGradient) {
  struct Case {
    bool hasSubscription;
    int64_t days;
    const char* figure;
    const char* word;
    bool gradient;
  };
  // The word follows Russian number agreement: 1 and 21 take one form, 3 and 4 another, 0 and 12 a
  // third. The gradient shows at 0, 1 and 3 days but not at 4 or more; without a subscription the
  // figure is 0 with the gradient, whatever daysLeft holds.
  const Case cases[] = {
      {true, 1, "1", "день", true},    {true, 3, "3", "дня", true},
      {true, 4, "4", "дня", false},    {true, 12, "12", "дней", false},
      {true, 0, "0", "дней", true},    {true, 21, "21", "день", false},
      {false, 7, "0", "дней", true},
  };
  for (const auto& c : cases) {
    FakeFacts f = idle();
    f.hasSubscription = c.hasSubscription;
    f.daysLeft = c.days;
    Screen s(f);
    const std::string name = std::to_string(c.days) + (c.hasSubscription ? "" : " unsubscribed");
    EXPECT_FALSE(s.model.daysSpinner()) << name;
    EXPECT_EQ(s.model.daysFigure(), QString::fromUtf8(c.figure)) << name;
    EXPECT_EQ(s.model.daysWord(), QString::fromUtf8(c.word)) << name;
    EXPECT_EQ(s.model.gradientShown(), c.gradient) << name;
  }
}

TEST(MainScreenModel, WithoutASubscriptionTheServerCardIsInert) {
  FakeFacts f = idle();
  f.hasSubscription = false;
  Screen s(f);
  EXPECT_FALSE(s.model.serverCardEnabled());
  // A call on the inert card records nothing, so the model checks the gate itself and not only the
  // view.
  s.model.openServerSelector();
  EXPECT_TRUE(s.recorded.calls.empty());

  Screen subscribed(idle());
  EXPECT_TRUE(subscribed.model.serverCardEnabled());
  subscribed.model.openServerSelector();
  EXPECT_EQ(subscribed.recorded.calls, std::vector<std::string>{"serverSelector"});
}

TEST(MainScreenModel, TheSelectionShowsTheGlobeOrASafeFlagPath) {
  struct Case {
    ServerSelectionRef selection;
    const char* label;
    const char* subtitle;
    const char* flag;
  };
  // "de" becomes assets/flags/de.svg, while a code with a path separator ("../x"), upper case
  // ("DE") or three letters ("deu") gives no flag, and only the label shows.
  const Case cases[] = {
      {ServerSelection::automatic(), "Супербыстрый", "Весь мир", ""},
      {ServerSelection::region("Германия", "de", "Берлин"), "Германия", "Ручной выбор",
       "assets/flags/de.svg"},
      {ServerSelection::region("X", "../x", std::nullopt), "X", "Ручной выбор", ""},
      {ServerSelection::region("X", "DE", std::nullopt), "X", "Ручной выбор", ""},
      {ServerSelection::region("X", "deu", std::nullopt), "X", "Ручной выбор", ""},
  };
  for (const auto& c : cases) {
    FakeFacts f = idle();
    f.selection = c.selection;
    Screen s(f);
    EXPECT_EQ(s.model.selectionIsAuto(), c.selection->isAuto) << c.label;
    EXPECT_EQ(s.model.selectionLabel(), QString::fromUtf8(c.label)) << c.label;
    EXPECT_EQ(s.model.selectionSubtitle(), QString::fromUtf8(c.subtitle)) << c.label;
    EXPECT_EQ(s.model.flagAsset(), QString::fromUtf8(c.flag)) << c.label;
  }
}

TEST(MainScreenModel, TheAvailabilityCardFollowsTheProbeSummary) {
  struct Case {
    const char* name;
    std::optional<std::vector<ProbeResult>> results;
    QColor color;
    const char* title;
    const char* icon;
    const char* subtitle;
    QColor border;
  };
  // Read as probeResults(passed, total), as the case names read it: results(5, 7) is five of seven
  // services answering.
  const auto results = testing::probeResults;
  // No results and an empty list both show the checking state; all passing uses the success colour
  // but an accent border; each tile is its colour at 14%.
  const Case cases[] = {
      {"none yet", std::nullopt, kColors.textSecondary, "Проверяем доступность…", "",
       "Это займёт несколько секунд", kColors.border},
      {"empty", std::vector<ProbeResult>{}, kColors.textSecondary, "Проверяем доступность…", "",
       "Это займёт несколько секунд", kColors.border},
      {"all", results(7, 7), kColors.success, "Интернет доступен", "assets/24x24/check.svg",
       "Все сервисы работают", at(kColors.accent, 0.18)},
      {"5 of 7", results(5, 7), kColors.pending, "Доступ ограничен",
       "assets/24x24/signal-medium.svg", "Есть проблемы с некоторыми сервисами",
       at(kColors.pending, 0.18)},
      {"none", results(0, 7), kColors.error, "Нет подключения", "assets/24x24/close.svg",
       "Сервисы не отвечают", at(kColors.error, 0.18)},
  };
  for (const auto& c : cases) {
    FakeFacts f = connectedFacts(2);
    f.results = c.results;
    Screen s(f);
    EXPECT_EQ(s.model.availColor(), c.color) << c.name;
    EXPECT_EQ(s.model.availTile(), at(c.color, 0.14)) << c.name;
    EXPECT_EQ(s.model.availTitle(), QString::fromUtf8(c.title)) << c.name;
    EXPECT_EQ(s.model.availIcon(), QString::fromUtf8(c.icon)) << c.name;
    EXPECT_EQ(s.model.availSubtitle(), QString::fromUtf8(c.subtitle)) << c.name;
    EXPECT_EQ(s.model.availBorder(), c.border) << c.name;
  }
}

TEST(MainScreenModel, TheLineUnderTheButtonAndTheSwitchLink) {
  struct Case {
    const char* name;
    FakeFacts facts;
    const char* text;
    const char* link;
  };
  FakeFacts zeroDays = idle();
  zeroDays.daysLeft = 0;
  FakeFacts none = idle();
  none.hasSubscription = false;
  FakeFacts connectedNone = connectedFacts(2);
  connectedNone.hasSubscription = false;
  FakeFacts monitorBetweenNodes = idle();
  monitorBetweenNodes.monitorSwitching = true;
  // Text and link appear for a connected tunnel and for the monitor between nodes; idle with days
  // gets the invitation alone, and without days or a subscription the line is empty, even while
  // connected.
  const Case cases[] = {
      {"connected", connectedFacts(2), "Если VPN перестал работать, попробуй ",
       "обновить сервак"},
      {"monitor between nodes", monitorBetweenNodes, "Если VPN перестал работать, попробуй ",
       "обновить сервак"},
      {"idle with days", idle(), "Подключись, чтобы проверить доступность сервисов", ""},
      {"no days", zeroDays, "", ""},
      {"no subscription", none, "", ""},
      {"connected without subscription", connectedNone, "", ""},
  };
  for (const auto& c : cases) {
    Screen s(c.facts);
    EXPECT_EQ(s.model.hintText(), QString::fromUtf8(c.text)) << c.name;
    EXPECT_EQ(s.model.hintLink(), QString::fromUtf8(c.link)) << c.name;
    s.model.requestServerSwitch();
    // *c.link is the link's first character, so a non-empty link means the switch request must
    // record exactly one action, and an empty one nothing.
    const auto expected = *c.link ? std::vector<std::string>{"serverSwitch"}
                                  : std::vector<std::string>{};
    EXPECT_EQ(s.recorded.calls, expected) << c.name;
  }
}

TEST(MainScreenModel, TheAlwaysEnabledControlsReachTheirActions) {
  FakeFacts f = idle();
  f.hasSubscription = false;
  f.subscriptionLoaded = false;
  Screen s(f);
  s.model.openTariffSelector();
  s.model.openAvailabilityScreen();
  s.model.openMenu();
  // Neither the missing subscription nor the unloaded state gates these three, and they record in
  // call order.
  EXPECT_EQ(s.recorded.calls,
            (std::vector<std::string>{"tariffSelector", "availabilityScreen", "menu"}));
}

TEST(MainScreenModel, ActionsNotOfferedLeaveTheirControlsInert) {
  const FakeFacts f = connectedFacts(2);
  // An empty MainScreenActions offers no action; the calls below pass only if the model skips
  // unset actions, since calling an empty std::function throws.
  MainScreenModel model(f.clone(), MainScreenActions{});
  EXPECT_FALSE(model.menuEnabled());
  EXPECT_FALSE(model.availabilityEnabled());
  EXPECT_FALSE(model.serverCardEnabled());
  EXPECT_EQ(model.hintLink(), QString());
  model.toggle();
  model.openMenu();
  model.openAvailabilityScreen();
  model.openServerSelector();
  model.openTariffSelector();
}

TEST(MainScreenModel, ThePulseRunsOnlyWhileConnectingWithTheWindowVisible) {
  FakeFacts connecting = idle();
  connecting.connecting = true;
  Screen s(connecting);
  EXPECT_TRUE(s.model.pulseRunning());
  EXPECT_DOUBLE_EQ(s.model.glowOpacity(), 0.0);
  s.model.setWindowVisible(false);
  EXPECT_FALSE(s.model.pulseRunning());

  FakeFacts stillConnected = connectedFacts(2);
  // The connected state wins over the connecting flag: no pulse, the 0.9 glow and the connected
  // orb, while a tunnel that is down glows at 0.
  stillConnected.connecting = true;
  Screen up(stillConnected);
  EXPECT_FALSE(up.model.pulseRunning());
  EXPECT_DOUBLE_EQ(up.model.glowOpacity(), 0.9);
  EXPECT_EQ(up.model.orbAsset(), QStringLiteral("assets/connected.svg"));
  EXPECT_EQ(s.model.orbAsset(), QStringLiteral("assets/disconnected.svg"));
}

// The properties whose own signal fired since the last look.
class Announcements {
 public:
  // One QSignalSpy for each of MainScreenModel's own properties that has a notify signal;
  // propertyOffset skips properties inherited from base classes, such as objectName.
  explicit Announcements(MainScreenModel& model) {
    const QMetaObject& meta = MainScreenModel::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
      const QMetaProperty property = meta.property(i);
      if (property.hasNotifySignal())
        spies_.push_back({property.name(), std::make_unique<QSignalSpy>(&model, property.notifySignal())});
    }
  }
  // Reports each property whose spy caught at least one emission and clears every spy, so each
  // call covers only the time since the previous one.
  std::set<std::string> take() {
    std::set<std::string> fired;
    for (auto& [name, spy] : spies_) {
      if (!spy->isEmpty()) fired.insert(name);
      spy->clear();
    }
    return fired;
  }

 private:
  std::vector<std::pair<std::string, std::unique_ptr<QSignalSpy>>> spies_;
};

// A status event a second mostly changes nothing the screen shows; the
// screen then redraws nothing, as no value is announced.
TEST(MainScreenModel, ARefreshAnnouncesExactlyTheValuesThatChanged) {
  FakeFacts f = connectedFacts(2);
  f.pingMs = 85;
  f.results = testing::probeResults(7, 7);
  RecordedActions recorded;
  // The model reads f live, so each step changes f and refresh picks it up; the announcer is
  // attached after construction, so only later emissions count.
  MainScreenModel model(f.live(), recorded.actions());
  Announcements announced(model);
  using Names = std::set<std::string>;
  // Worked steps: 85 ms measured again announces nothing; 140 moves the icon from strong to medium
  // and changes the figure, while the unit stays and pingUnit is silent; hiding the window
  // announces only windowVisible, as nothing is connecting.
  const struct {
    const char* name;
    std::function<void()> change;
    Names expected;
  } steps[] = {
      {"nothing changed", [] {}, {}},
      {"a second status, the same again", [] {}, {}},
      {"the same ping measured again", [&] { f.pingMs = 85; }, {}},
      {"a new ping", [&] { f.pingMs = 140; }, {"pingFigure", "signalAsset"}},
      {"one service fails", [&] { f.results = testing::probeResults(6, 7); },
       {"availColor", "availTile", "availBorder", "availTitle", "availSubtitle", "availIcon"}},
      {"the window hides", [&] { model.setWindowVisible(false); }, {"windowVisible"}},
      {"disconnected",
       [&] {
         // signalAsset is not expected, as an idle screen still shows the icon of the last ping,
         // 140 ms here; pingUnit and glowOpacity change as the tunnel goes down.
         f.state = "DISCONNECTED";
         f.connectedAtSet = false;
       },
       {"connected", "chipText", "chipTextColor", "chipDotColor", "chipFill", "chipBorder", "semanticsValue",
        "orbAsset", "glowOpacity", "pingFigure", "pingUnit", "hintText", "hintLink",
        "buttonLabel", "arrowBefore", "arrowAfter", "buttonConnectedLook", "buttonTextColor", "buttonFillFrom",
        "buttonFillTo", "buttonBorder", "patternOpacity"}},
      {"connecting behind a hidden window", [&] { f.connecting = true; },
       {"connectingShown", "busy", "chipText", "chipTextColor", "chipDotColor", "semanticsValue", "toggleEnabled",
        "buttonLabel"}},
      {"the window shows again", [&] { model.setWindowVisible(true); }, {"windowVisible", "pulseRunning"}},
  };
  // Steps build on what earlier ones left: connecting behind the hidden window leaves pulseRunning
  // unannounced until the last step shows the window again.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    model.refresh();
    EXPECT_EQ(announced.take(), step.expected);
  }
}

}  // namespace
}  // namespace qel
