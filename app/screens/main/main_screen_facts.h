// What the main screen shows comes from the connection controller, the
// switch loop, the tunnel checks and the subscription; what it does goes
// back to them. The view model sees both only through these two seams, so
// it is tested with plain values and recorded calls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/services/probe/probe_result.h"
#include "app/widgets/server_selector/server_selection.h"

namespace qel {

class MainScreenFacts {
 public:
  virtual ~MainScreenFacts() = default;

  // The tunnel's state text ("CONNECTED", "DISCONNECTED", ...).
  virtual std::string statusState() const = 0;
  virtual bool connecting() const = 0;
  virtual bool disconnecting() const = 0;
  virtual bool toggleCooldown() const = 0;
  // The moment the tunnel became connected is known.
  virtual bool connectedAtSet() const = 0;
  // Health checks the tunnel monitor passed in a row; 0 without a monitor.
  virtual int verifyCount() const = 0;

  virtual ServerSelectionRef selection() const = 0;
  virtual bool loopRunning() const = 0;
  virtual bool switchFromActive() const = 0;
  // The tunnel monitor is replacing the running node.
  virtual bool monitorSwitching() const = 0;

  // Milliseconds, -1 after a failed measurement, none before one.
  virtual std::optional<int64_t> pingMs() const = 0;
  virtual const std::optional<std::vector<ProbeResult>>& probeResults() const = 0;

  virtual bool hasSubscription() const = 0;
  virtual bool subscriptionLoaded() const = 0;
  virtual int64_t daysLeft() const = 0;
};

// The screen's actions. One left empty is not offered: its control stays
// inert (the surfaces it would open may not exist in every build).
struct MainScreenActions {
  std::function<void()> connect;
  std::function<void()> disconnect;
  std::function<void()> showSubscriptionEnded;
  std::function<void()> openServerSelector;
  std::function<void()> openTariffSelector;
  std::function<void()> requestServerSwitch;
  std::function<void()> openAvailabilityScreen;
  std::function<void()> openMenu;
};

}  // namespace qel
