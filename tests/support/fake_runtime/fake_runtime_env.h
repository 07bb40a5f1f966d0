// Tells the runtime stand-in how to behave, through the environment that
// the engine's children inherit; every variable is cleared again at the end
// of the scope.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/fake_runtime/fake_runtime.h"
#include "support/hang_guard/hang_guard.h"

namespace qel::testing {

class FakeRuntimeEnv {
 public:
  FakeRuntimeEnv() { Clear(); }
  FakeRuntimeEnv(const FakeRuntimeEnv&) = delete;
  FakeRuntimeEnv& operator=(const FakeRuntimeEnv&) = delete;
  ~FakeRuntimeEnv() { Clear(); }

  FakeRuntimeEnv& Set(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
    return *this;
  }

  static const char* Path() { return QEL_FAKE_RUNTIME_PATH; }

  // The least a runtime starts on: the TUN inbound "QEL", nothing to bind.
  static constexpr char kRunnableXray[] = R"({"inbounds":[{"protocol":"tun","settings":{"name":"QEL"}}],"outbounds":[]})";

  // Writes the two files a runtime reads into `folder`, as the engine's
  // launcher does: "xray.json" holding `xray`, and a "config.json" naming
  // it with the tunName "QEL" and `bind_interface`. Gives the path of
  // "config.json", the runtime's "-configPath".
  static std::filesystem::path WriteConfig(const std::filesystem::path& folder, const std::string& xray = kRunnableXray,
                                           const std::string& bind_interface = "") {
    std::ofstream(folder / "xray.json", std::ios::binary) << xray;
    const nlohmann::json config = {{"bindInterface", bind_interface}, {"configPath", (folder / "xray.json").string()},
                                   {"datDir", folder.string()},       {"dns", "1.1.1.1"},
                                   {"tunName", "QEL"},                {"tunPriority", 1}};
    std::ofstream(folder / "config.json", std::ios::binary) << config.dump(2);
    return folder / "config.json";
  }

  // What the stand-in wrote to its record file, once it is there.
  static std::optional<nlohmann::json> WaitForRecord(
      const std::filesystem::path& file, std::chrono::milliseconds limit = kHangGuard) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
      // The stand-in renames a finished file into place.
      if (std::ifstream in(file); in) return nlohmann::json::parse(in, nullptr, false);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
  }

 private:
  static void Clear() {
    for (const char* name : fake_runtime::kAllVariables) unsetenv(name);
  }
};

}  // namespace qel::testing
