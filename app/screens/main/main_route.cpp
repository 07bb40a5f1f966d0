/*
 * Builds the "/main" route. Its view model reads facts straight from the connection controller and
 * sends the screen's actions into it. Signal connections from the controller, its switch loop,
 * checks and subscription refresh the model. The model owns its facts object, which holds the
 * controller by shared_ptr, while the actions hold it only weakly. mainRoute wraps the model that
 * MainScreenController::build returns in a pinned page, and addMainRoute registers a builder that
 * makes a fresh one on each build.
 */
#include "app/screens/main/main_route.h"

#include "app/screens/main/connection_controller.h"
#include "app/shell/navigator/route_table.h"

namespace qel {
namespace {

// Forwards each query to the live controller, so whatever refresh reads is the current state, with
// no cached copy.
class ControllerFacts : public MainScreenFacts {
 public:
  explicit ControllerFacts(std::shared_ptr<ConnectionController> controller)
      : c_(std::move(controller)) {}

  std::string statusState() const override { return c_->status().state; }
  bool connecting() const override { return c_->connecting(); }
  bool disconnecting() const override { return c_->disconnecting(); }
  bool toggleCooldown() const override { return c_->toggleCooldown(); }
  bool connectedAtSet() const override { return c_->connectedAt().has_value(); }
  int verifyCount() const override {
    const auto& monitor = c_->tunnelMonitor();
    // Before any tunnel monitor exists no verification has run, so the count is 0.
    return monitor ? monitor->verifyCount() : 0;
  }
  ServerSelectionRef selection() const override { return c_->switchLoop()->selection(); }
  bool loopRunning() const override { return c_->switchLoop()->loopRunning(); }
  bool switchFromActive() const override { return c_->switchLoop()->switchFromActive(); }
  bool monitorSwitching() const override { return c_->replacing(); }
  std::optional<int64_t> pingMs() const override { return c_->checks()->pingMs(); }
  const std::optional<std::vector<ProbeResult>>& probeResults() const override {
    return c_->checks()->probeResults();
  }
  bool hasSubscription() const override { return c_->subscription()->present(); }
  bool subscriptionLoaded() const override { return c_->subscription()->loaded(); }
  int64_t daysLeft() const override { return c_->subscription()->daysLeft(); }

 private:
  // The facts keep the controller alive for as long as the model that owns them lives.
  const std::shared_ptr<ConnectionController> c_;
};

// An action reaches the controller only while it lives.
template <typename Act>
std::function<void()> through(const std::shared_ptr<ConnectionController>& controller, Act act) {
  // Only a weak_ptr is captured, so a stored action neither keeps the controller alive nor calls
  // into a destroyed one; a failed lock turns the tap into a no-op.
  return [weak = std::weak_ptr<ConnectionController>(controller), act] {
    if (auto owner = weak.lock()) act(*owner);
  };
}

}  // namespace

std::unique_ptr<MainScreenModel> mainScreenModel(std::shared_ptr<ConnectionController> controller,
                                                 MainScreenActions screenActions) {
  MainScreenActions actions = std::move(screenActions);
  // The screen's own actions pass through unchanged; these five are overwritten, so any values
  // given for them in screenActions are dropped.
  actions.connect = through(controller, [](ConnectionController& c) { c._onConnectTapped(); });
  actions.disconnect =
      through(controller, [](ConnectionController& c) { c._onDisconnectTapped(); });
  actions.showSubscriptionEnded = through(
      controller, [](ConnectionController& c) { c.subscription()->_showSubscriptionExpiredSheet(); });
  actions.openTariffSelector = through(
      controller, [](ConnectionController& c) { c.subscription()->_openTariffSelector(); });
  actions.requestServerSwitch = through(
      controller, [](ConnectionController& c) { c.switchLoop()->_requestServerSwitch(); });

  // The model is the context object of every connection below, so they end when the model is
  // destroyed, as well as when their sender is.
  ConnectionController* c = controller.get();
  auto model = std::make_unique<MainScreenModel>(std::make_unique<ControllerFacts>(controller),
                                                 std::move(actions));
  MainScreenModel* m = model.get();
  // Every signal triggers the same full refresh rather than an update of one field.
  const auto refresh = [m] { m->refresh(); };
  QObject::connect(c, &ConnectionController::statusChanged, m, refresh);
  QObject::connect(c, &ConnectionController::connectingChanged, m, refresh);
  QObject::connect(c, &ConnectionController::disconnectingChanged, m, refresh);
  QObject::connect(c, &ConnectionController::toggleCooldownChanged, m, refresh);
  QObject::connect(c, &ConnectionController::busyChanged, m, refresh);
  QObject::connect(c->switchLoop(), &ServerSwitchLoop::selectionChanged, m, refresh);
  QObject::connect(c->switchLoop(), &ServerSwitchLoop::loopRunningChanged, m, refresh);
  QObject::connect(c->checks(), &TunnelChecks::pingChanged, m, refresh);
  QObject::connect(c->checks(), &TunnelChecks::probeResultsChanged, m, refresh);
  QObject::connect(c->subscription(), &SubscriptionState::changed, m, refresh);
  return model;
}

RouteSpec mainRoute(MainScreenSetup setup) {
  // Only signing out leaves the main screen: a sign-in page left beneath it
  // is never shown again by a key.
  return RouteSpec::pinnedPage(QString::fromLatin1(RouteTable::kMain),
                               QUrl(QStringLiteral("qrc:/qt/qml/Qel/screens/main/MainScreen.qml")),
                               MainScreenController::build(std::move(setup)));
}

void addMainRoute(RouteTable& table, MainScreenSetup setup) {
  // The route argument is ignored; the captured setup is const inside the lambda, so each build
  // hands mainRoute a copy of it.
  table.add(QString::fromLatin1(RouteTable::kMain),
            [setup](const QVariant&) { return mainRoute(setup); });
}

}  // namespace qel
