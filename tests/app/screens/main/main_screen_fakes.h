// The main screen's facts as plain values and its actions as a record of
// calls, for the view model's tables and the view's harness tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/screens/main/main_screen_facts.h"

namespace qel::testing {

struct FakeFacts {
  std::string state = "DISCONNECTED";
  bool connecting = false;
  bool disconnecting = false;
  bool toggleCooldown = false;
  bool connectedAtSet = false;
  int verifyCount = 0;
  ServerSelectionRef selection = ServerSelection::automatic();
  bool loopRunning = false;
  bool switchFromActive = false;
  bool monitorSwitching = false;
  std::optional<int64_t> pingMs;
  std::optional<std::vector<ProbeResult>> results;
  bool hasSubscription = false;
  bool subscriptionLoaded = false;
  int64_t daysLeft = 0;

  // A copy frozen now.
  std::unique_ptr<MainScreenFacts> clone() const;
  // Reads these values as they change; they must outlive the reader.
  std::unique_ptr<MainScreenFacts> live() const;
};

class FakeFactsReader : public MainScreenFacts {
 public:
  explicit FakeFactsReader(const FakeFacts* values, std::shared_ptr<const FakeFacts> owned = {})
      : owned_(std::move(owned)), v_(values) {}
  std::string statusState() const override { return v_->state; }
  bool connecting() const override { return v_->connecting; }
  bool disconnecting() const override { return v_->disconnecting; }
  bool toggleCooldown() const override { return v_->toggleCooldown; }
  bool connectedAtSet() const override { return v_->connectedAtSet; }
  int verifyCount() const override { return v_->verifyCount; }
  ServerSelectionRef selection() const override { return v_->selection; }
  bool loopRunning() const override { return v_->loopRunning; }
  bool switchFromActive() const override { return v_->switchFromActive; }
  bool monitorSwitching() const override { return v_->monitorSwitching; }
  std::optional<int64_t> pingMs() const override { return v_->pingMs; }
  const std::optional<std::vector<ProbeResult>>& probeResults() const override {
    return v_->results;
  }
  bool hasSubscription() const override { return v_->hasSubscription; }
  bool subscriptionLoaded() const override { return v_->subscriptionLoaded; }
  int64_t daysLeft() const override { return v_->daysLeft; }

 private:
  std::shared_ptr<const FakeFacts> owned_;
  const FakeFacts* v_;
};

inline std::unique_ptr<MainScreenFacts> FakeFacts::clone() const {
  auto copy = std::make_shared<const FakeFacts>(*this);
  return std::make_unique<FakeFactsReader>(copy.get(), copy);
}

inline std::unique_ptr<MainScreenFacts> FakeFacts::live() const {
  return std::make_unique<FakeFactsReader>(this);
}

// Loaded, with a subscription of 12 days, not connected.
inline FakeFacts idleFacts() {
  FakeFacts f;
  f.subscriptionLoaded = true;
  f.hasSubscription = true;
  f.daysLeft = 12;
  return f;
}

inline FakeFacts connectedFacts(int verifyCount) {
  FakeFacts f = idleFacts();
  f.state = "CONNECTED";
  f.connectedAtSet = true;
  f.verifyCount = verifyCount;
  return f;
}

// `ok` of `total` services answered, each in 120 ms.
inline std::vector<ProbeResult> probeResults(int ok, int total) {
  std::vector<ProbeResult> list(total);
  for (int i = 0; i < ok; ++i) {
    list[i].status = ProbeStatus::ok;
    list[i].latencyMs = 120;
  }
  return list;
}

// Every action appends its name; must outlive the model it serves.
struct RecordedActions {
  std::vector<std::string> calls;

  MainScreenActions actions() {
    const auto record = [this](const char* name) {
      return [this, name] { calls.emplace_back(name); };
    };
    return MainScreenActions{
        record("connect"),        record("disconnect"),         record("subscriptionEnded"),
        record("serverSelector"), record("tariffSelector"),     record("serverSwitch"),
        record("availabilityScreen"), record("menu"),
    };
  }
};

}  // namespace qel::testing
