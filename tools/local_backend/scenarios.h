// The situations a local run can start in, chosen by name: each starts from
// the demo data set and changes what the backend (and the outside world)
// answer, so that a person reaches the screens it names.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel {

namespace testing {
class FakeBackend;
class RefusedPort;
}  // namespace testing

class OutsideWorld;
class Preferences;

struct DemoWorld {
  testing::FakeBackend& backend;
  // A second host that answers as the backend does: the address support
  // would hand out.
  testing::FakeBackend& spare;
  OutsideWorld& outside;
  // The program's store, as the program will find it at start.
  Preferences& preferences;
  // Lines for the person at the console.
  std::vector<std::string> notes;
  // Hosts that refuse every connection, kept for the run.
  std::vector<std::unique_ptr<testing::RefusedPort>> deadHosts;
  // Run once the backend has confirmed an account deletion, when set.
  std::function<void()> onAccountDeleted;

  std::string deadHost();
};

struct Scenario {
  const char* name;
  const char* summary;
  std::function<void(DemoWorld&)> load;
};

// The first is the default.
const std::vector<Scenario>& scenarios();
const Scenario* findScenario(const std::string& name);

}  // namespace qel
