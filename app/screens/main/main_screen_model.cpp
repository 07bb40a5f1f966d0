/*
 * Implements the main screen's view model: each property getter derives its value from the facts
 * on every read, mostly through a few shared predicates (connected, sessionHeld, switching, pill),
 * and each tap method checks the same predicate its control shows before calling an action through
 * run. The constructor snapshots every property of this class into announced_. refresh re-reads
 * each property that has a notify signal, compares it with that snapshot, and emits only the
 * signals whose values differ. setWindowVisible is the only writer of the model's own state and
 * calls refresh itself.
 */
#include "app/screens/main/main_screen_model.h"

#include <QMetaProperty>
#include <QRegularExpression>

#include "app/shell/shell_strings.h"

namespace qel {
namespace {

// Works on a copy, so the palette colour is untouched; at(accent, 0.15) is the accent at 15%
// opacity, used for the fills, tiles and borders below.
QColor at(QColor color, double alpha) {
  color.setAlphaF(alpha);
  return color;
}

// The colour is a pointer to a ShellColors member, so it is resolved against colors_ on each read
// (availColor's `colors_.*`) rather than fixed when the statics are built.
struct AvailCard {
  QColor ShellColors::*color;
  const char* title;
  const char* icon;
  const char* subtitle;
};

// The four cards are function-local statics built once, so the returned reference and its string
// pointers stay valid. The loading card has an empty icon, which the screen shows as a spinner.
const AvailCard& availCard(AvailabilitySummary summary) {
  static const AvailCard loading{&ShellColors::textSecondary, "Проверяем доступность…", "",
                                 "Это займёт несколько секунд"};
  static const AvailCard allOk{&ShellColors::success, "Интернет доступен",
                               "assets/24x24/check.svg", "Все сервисы работают"};
  static const AvailCard partial{&ShellColors::pending, "Доступ ограничен",
                                 "assets/24x24/signal-medium.svg",
                                 "Есть проблемы с некоторыми сервисами"};
  static const AvailCard none{&ShellColors::error, "Нет подключения", "assets/24x24/close.svg",
                              "Сервисы не отвечают"};
  return *forSummary(summary, &loading, &allOk, &partial, &none);
}

}  // namespace

// colors_ binds to the palette's colours by reference, so the palette instance must outlive the
// model.
MainScreenModel::MainScreenModel(std::unique_ptr<MainScreenFacts> facts, MainScreenActions actions,
                                 QObject* parent)
    : QObject(parent),
      facts_(std::move(facts)),
      actions_(std::move(actions)),
      colors_(ShellPalette::instance().colors()) {
  // The snapshot is taken after facts_ and actions_ are set, because every getter reads them.
  // Starting at propertyOffset skips QObject's own properties, so index i - offset lines up with
  // announced_. Nothing is emitted for these first values.
  const QMetaObject& meta = staticMetaObject;
  for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
    announced_.push_back(meta.property(i).read(this));
}

void MainScreenModel::refresh() {
  const QMetaObject& meta = staticMetaObject;
  // Walks the same index range the constructor filled, so the announced_ lookup below stays in
  // bounds.
  for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
    const QMetaProperty property = meta.property(i);
    // The CONSTANT labels have no notify signal and are skipped here.
    if (!property.hasNotifySignal()) continue;
    QVariant value = property.read(this);
    QVariant& last = announced_[size_t(i - meta.propertyOffset())];
    // QVariant compares the held values, so a colour that is read again with the same value emits
    // nothing, and the QML bindings that use it are not evaluated again.
    if (value == last) continue;
    last = std::move(value);
    // The notify signals take no arguments, so invoke needs none.
    property.notifySignal().invoke(this);
  }
}

MainScreenModel::~MainScreenModel() = default;

// An empty action is one that is not offered, so a tap on its control does nothing.
void MainScreenModel::run(const std::function<void()>& action) {
  if (action) action();
}

// The session is checked before the subscription, so a user whose subscription has ended can still
// disconnect. With hasSubscription true and daysLeft 0, a tap opens showSubscriptionEnded instead
// of connecting.
void MainScreenModel::toggle() {
  if (!toggleEnabled()) return;
  if (sessionHeld())
    run(actions_.disconnect);
  else if (facts_->hasSubscription() && facts_->daysLeft() > 0)
    run(actions_.connect);
  else
    run(actions_.showSubscriptionEnded);
}

// Uses the same predicate as the card's enabled state, so a tap can reach the action only when the
// card shows as enabled.
void MainScreenModel::openServerSelector() {
  if (serverCardEnabled()) run(actions_.openServerSelector);
}

void MainScreenModel::openTariffSelector() { run(actions_.openTariffSelector); }

// The link text is non-empty only while a session is held, a subscription exists and the action is
// set, so the link's visibility also gates the action.
void MainScreenModel::requestServerSwitch() {
  if (!hintLink().isEmpty()) run(actions_.requestServerSwitch);
}

void MainScreenModel::openAvailabilityScreen() { run(actions_.openAvailabilityScreen); }

void MainScreenModel::openMenu() { run(actions_.openMenu); }

// Returns early on no change. Otherwise refresh announces windowVisibleChanged and, when it
// changes, pulseRunningChanged.
void MainScreenModel::setWindowVisible(bool visible) {
  if (visible == windowVisible_) return;
  windowVisible_ = visible;
  refresh();
}

// This is an exact text match, so any other state, including "CONNECTING", counts as not
// connected.
bool MainScreenModel::connected() const { return facts_->statusState() == "CONNECTED"; }

// Verifying lasts until the second health check passes in a row: verifyCount 0 or 1 gives
// verifying, and 2 gives the plain connected state.
bool MainScreenModel::verifying() const {
  return connected() && facts_->connectedAtSet() && facts_->verifyCount() <= 1;
}

bool MainScreenModel::switchRunning() const {
  return facts_->loopRunning() || facts_->monitorSwitching();
}

bool MainScreenModel::loopSwitching() const {
  return facts_->loopRunning() && facts_->switchFromActive();
}

// The monitor replaces a node of a running tunnel: it always switches from
// an active one.
bool MainScreenModel::switching() const { return loopSwitching() || facts_->monitorSwitching(); }

// monitorSwitching is included here but is not part of busy, so a tap during the monitor's switch
// is allowed and disconnects.
bool MainScreenModel::sessionHeld() const { return connected() || facts_->monitorSwitching(); }

// The connecting flag is ignored once the state reads CONNECTED.
bool MainScreenModel::connectingShown() const { return facts_->connecting() && !connected(); }

// The monitor's switch is no reason to hold the user: a tap then leaves.
bool MainScreenModel::busy() const {
  return facts_->connecting() || facts_->disconnecting() || facts_->loopRunning();
}

// The order gives verifying priority over connected, and both over the subscription. The chip's
// fill and border follow only this value.
MainScreenModel::Pill MainScreenModel::pill() const {
  if (verifying()) return Pill::verifying;
  if (connected()) return Pill::connected;
  return facts_->hasSubscription() ? Pill::subscribed : Pill::unsubscribed;
}

// Switching and connecting override the pill's text but not its fill or border. A loop switching
// from a connected tunnel shows the switching text on the connected fill.
QString MainScreenModel::chipText() const {
  if (switching()) return kSwitchingChip;
  if (connectingShown()) return kConnectingChip;
  switch (pill()) {
    case Pill::verifying: return kVerifyingChip;
    case Pill::connected: return kConnectedChip;
    case Pill::subscribed: return kDisconnectedChip;
    case Pill::unsubscribed: break;
  }
  return kNoSubscriptionChip;
}

QColor MainScreenModel::chipTextColor() const {
  if (switching() || connectingShown()) return colors_.pending;
  switch (pill()) {
    case Pill::verifying: return colors_.pending;
    case Pill::connected: return colors_.accent;
    case Pill::subscribed: return colors_.textMuted;
    case Pill::unsubscribed: break;
  }
  return colors_.error;
}

// Unlike the text, connected wins over switching here. Any running switch, including a loop not
// begun from an active tunnel, gives the pending dot.
QColor MainScreenModel::chipDotColor() const {
  if (verifying()) return colors_.pending;
  if (connected()) return colors_.accent;
  if (facts_->connecting() || switchRunning()) return colors_.pending;
  return facts_->hasSubscription() ? colors_.textMuted : colors_.error;
}

QColor MainScreenModel::chipFill() const {
  switch (pill()) {
    case Pill::verifying: return at(colors_.pending, 0.15);
    case Pill::connected: return at(colors_.accent, 0.15);
    case Pill::subscribed: return at(colors_.contrast, 0.08);
    case Pill::unsubscribed: break;
  }
  return at(colors_.error, 0.15);
}

QColor MainScreenModel::chipBorder() const {
  switch (pill()) {
    case Pill::verifying: return at(colors_.pending, 0.30);
    case Pill::connected: return at(colors_.accent, 0.30);
    case Pill::subscribed: return colors_.border;
    case Pill::unsubscribed: break;
  }
  return at(colors_.error, 0.30);
}

// Ignores switching and verifying; it reports only the four coarse states.
QString MainScreenModel::semanticsValue() const {
  if (connected()) return QStringLiteral("CONNECTED");
  if (facts_->connecting()) return QStringLiteral("CONNECTING");
  return facts_->hasSubscription() ? QStringLiteral("DISCONNECTED")
                                   : QStringLiteral("NO_SUBSCRIPTION");
}

QString MainScreenModel::orbAsset() const {
  return connected() ? QStringLiteral("assets/connected.svg")
                     : QStringLiteral("assets/disconnected.svg");
}

double MainScreenModel::glowOpacity() const { return connected() ? 0.9 : 0.0; }

// Stops the pulse while the window is hidden. setWindowVisible refreshes, so the change reaches
// QML.
bool MainScreenModel::pulseRunning() const { return connectingShown() && windowVisible_; }

// Taps are dropped while busy, during the toggle cooldown, and until the subscription has loaded.
bool MainScreenModel::toggleEnabled() const {
  return !busy() && !facts_->toggleCooldown() && facts_->subscriptionLoaded();
}

// std::function converts to false when empty, so the card is inert when no selector is offered.
bool MainScreenModel::serverCardEnabled() const {
  return facts_->hasSubscription() && actions_.openServerSelector;
}

bool MainScreenModel::selectionIsAuto() const { return facts_->selection()->isAuto; }

QString MainScreenModel::selectionLabel() const {
  return QString::fromStdString(facts_->selection()->label);
}

QString MainScreenModel::selectionSubtitle() const {
  return selectionIsAuto() ? QStringLiteral("Весь мир") : QStringLiteral("Ручной выбор");
}

QString MainScreenModel::flagAsset() const {
  // The code comes from the backend and becomes part of a path: only two
  // letters a-z name a flag, anything else keeps the globe.
  static const QRegularExpression twoLetters(QStringLiteral("^[a-z]{2}$"));
  const auto& selection = *facts_->selection();
  if (selection.isAuto || !selection.countryCode) return {};
  const QString code = QString::fromStdString(*selection.countryCode);
  // "de" gives assets/flags/de.svg, while "DE", "deu" or "" give "" and so the globe.
  if (!twoLetters.match(code).hasMatch()) return {};
  return QStringLiteral("assets/flags/") + code + QStringLiteral(".svg");
}

// Between two nodes the last ping is that of a node already gone.
QString MainScreenModel::signalAsset() const {
  const auto ping = facts_->pingMs();
  // Before the first measurement, or after a failed one (-1), there is no icon; the spinner below
  // covers the failed case.
  if (facts_->monitorSwitching() || !ping || *ping < 0) return {};
  // 99 ms gives strong, 150 ms gives medium, and 300 ms or more gives weak.
  if (*ping < 100) return QStringLiteral("assets/24x24/signal-strong.svg");
  if (*ping < 300) return QStringLiteral("assets/24x24/signal-medium.svg");
  return QStringLiteral("assets/24x24/signal-weak.svg");
}

bool MainScreenModel::signalSpinner() const {
  const auto ping = facts_->pingMs();
  // Spins only after a failed measurement, not before any has been made.
  return !facts_->monitorSwitching() && ping && *ping < 0;
}

bool MainScreenModel::pingSpinner() const { return connected() && signalSpinner(); }

QString MainScreenModel::pingFigure() const {
  // pingUnit is non-empty only when the ping holds a value of 0 or more, so the dereference below
  // relies on this check coming first.
  if (pingUnit().isEmpty()) return QStringLiteral("—");
  return QString::number(*facts_->pingMs());
}

QString MainScreenModel::pingUnit() const {
  const auto ping = facts_->pingMs();
  return connected() && ping && *ping >= 0 ? QStringLiteral("мс") : QString();
}

bool MainScreenModel::daysSpinner() const { return !facts_->subscriptionLoaded(); }

// Shows 0 without a subscription, whatever daysLeft reports.
int64_t MainScreenModel::shownDays() const {
  return facts_->hasSubscription() ? facts_->daysLeft() : 0;
}

QString MainScreenModel::daysFigure() const { return QString::number(shownDays()); }

QString MainScreenModel::daysWord() const { return ShellStrings::_daysWord(shownDays()).toLower(); }

bool MainScreenModel::gradientShown() const {
  // Hidden until the subscription loads; shown with no subscription or with 3 days or fewer left
  // (3 shows it, 4 does not).
  return facts_->subscriptionLoaded() && (!facts_->hasSubscription() || facts_->daysLeft() <= 3);
}

QColor MainScreenModel::availColor() const {
  return colors_.*availCard(summarize(facts_->probeResults())).color;
}

QColor MainScreenModel::availTile() const { return at(availColor(), 0.14); }

// The allOk border uses accent while the allOk card colour is success; loading falls back to the
// plain border.
QColor MainScreenModel::availBorder() const {
  switch (summarize(facts_->probeResults())) {
    case AvailabilitySummary::allOk: return at(colors_.accent, 0.18);
    case AvailabilitySummary::partial: return at(colors_.pending, 0.18);
    case AvailabilitySummary::none: return at(colors_.error, 0.18);
    case AvailabilitySummary::loading: break;
  }
  return colors_.border;
}

QString MainScreenModel::availTitle() const {
  return availCard(summarize(facts_->probeResults())).title;
}

QString MainScreenModel::availSubtitle() const {
  return availCard(summarize(facts_->probeResults())).subtitle;
}

QString MainScreenModel::availIcon() const {
  return availCard(summarize(facts_->probeResults())).icon;
}

// Between two nodes the engine carries nothing: the orb, the figures and the
// button's look say "not connected" as they do during the user's switch,
// while the chip and the label say the server is being switched. Only the
// tap still leaves the session.
QString MainScreenModel::buttonLabel() const {
  // switching includes the monitor's switch, so that case is labelled as switching before
  // sessionHeld could offer a disconnect.
  if (switching()) return QStringLiteral("ПЕРЕКЛЮЧАЕМ");
  if (connectingShown()) return QStringLiteral("ПОДКЛЮЧАЕМ");
  return sessionHeld() ? QStringLiteral("ОТКЛЮЧИТЬ") : QStringLiteral("ПОДКЛЮЧИТЬ");
}

QString MainScreenModel::arrowBefore() const {
  return connected() ? QStringLiteral("<<<") : QStringLiteral(">>>");
}

QString MainScreenModel::arrowAfter() const {
  return connected() ? QStringLiteral(">>>") : QStringLiteral("<<<");
}

bool MainScreenModel::buttonConnectedLook() const { return connected(); }

QColor MainScreenModel::buttonTextColor() const {
  return connected() ? colors_.accent : colors_.onAccent;
}

QColor MainScreenModel::buttonFillFrom() const {
  return connected() ? at(colors_.accent, 0.0)
                     : lerpColor(colors_.accent, QColor(Qt::white), 0.6);
}

QColor MainScreenModel::buttonFillTo() const {
  return connected() ? at(colors_.accent, 0.20) : colors_.accent;
}

QColor MainScreenModel::buttonBorder() const {
  return connected() ? colors_.accent : at(QColor(Qt::white), 0.35);
}

double MainScreenModel::patternOpacity() const { return connected() ? 0.02 : 0.15; }

double MainScreenModel::buttonOpacity() const {
  // The cooldown dims the button only when no connect or switch is running. A cooldown during a
  // connect keeps the opacity at 1.0.
  const bool cooling =
      facts_->toggleCooldown() && !facts_->connecting() && !switchRunning();
  return facts_->disconnecting() || !facts_->subscriptionLoaded() || cooling ? 0.5 : 1.0;
}

QString MainScreenModel::hintText() const {
  // With a subscription, no session held and daysLeft 0, no hint is shown.
  if (!facts_->hasSubscription()) return {};
  if (sessionHeld()) return QStringLiteral("Если VPN перестал работать, попробуй ");
  if (facts_->daysLeft() > 0) return QStringLiteral("Подключись, чтобы проверить доступность сервисов");
  return {};
}

QString MainScreenModel::hintLink() const {
  // The link text follows hintText's trailing space on the same line.
  return sessionHeld() && facts_->hasSubscription() && actions_.requestServerSwitch
             ? QStringLiteral("обновить сервак")
             : QString();
}

}  // namespace qel
