// A signed-in client over the loopback backend and a real regions service
// fed from its "/v1/connection/regions" replies.
#pragma once

#include <QGuiApplication>

#include <string>

#include "app/services/api/api_test_support.h"
#include "app/services/profile/regions_service.h"

namespace qel::testing {

inline constexpr const char* kRegionsPath = "/v1/connection/regions";

class SelectorTest : public ApiTest {
 protected:
  // The views need a GUI application; it must be the first one made.
  static void SetUpTestSuite() {
    EnsureApplication<QGuiApplication>();
    if (!AppInfo::initialized()) AppInfo::init();
  }

  // The service starts with an empty list from the backend.
  SelectorTest() {
    signIn();
    backend.setDefault("GET", kRegionsPath, {200, R"({"regions":[]})"});
    regions.init(api());
    RunUntil([&] { return !regions.loading(); });
  }

  // The service's next refresh answers `regions` (the reply's JSON list).
  void loadRegions(const std::string& regionsJson) {
    backend.script("GET", kRegionsPath, {200, R"({"regions":)" + regionsJson + "}"});
    run(regions.refresh());
  }

  RegionsService regions{preferences()};
};

}  // namespace qel::testing
