// One launch of the runtime: its two files in the state folder, its command
// line, and its output lines in the engine's log with the tag "libxray".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/log_buffer.h"
#include "engine/network_control.h"
#include "engine/os/child_process.h"

namespace tarn {

struct LaunchSpec {
  std::string config;  // the rewritten and bound config, for "xray.json"
  std::string tun_name = "QEL";
  int64_t tun_priority = 1;
  std::string dat_dir;  // the runtime executable's folder
  std::string dns = kTunnelDnsServer;
  std::string bind_interface;  // "" when no egress interface was found
};

// The text of "config.json"; nothing when a path is not UTF-8.
std::optional<std::string> RuntimeConfigText(const LaunchSpec& spec,
                                             const std::filesystem::path& xray_json);

class XrayRunner {
 public:
  static constexpr int kStopGraceMs = 200;

  // `log` may be null; it must outlive the runner. `on_exit` runs on the
  // runner's reader thread when the runtime ends by itself (not by Stop),
  // after the end was logged.
  XrayRunner(std::filesystem::path executable, std::filesystem::path state_dir, LogBuffer* log,
             std::function<void()> on_exit = {});
  XrayRunner(const XrayRunner&) = delete;
  XrayRunner& operator=(const XrayRunner&) = delete;
  ~XrayRunner();

  // Writes "xray.json" and "config.json" and starts the runtime in the state
  // folder. False, and nothing written, while the runtime still runs.
  bool Start(const LaunchSpec& spec);
  void Stop();
  bool IsRunning() const;

 private:
  std::filesystem::path executable_;
  std::filesystem::path state_dir_;
  LogBuffer* log_;
  std::function<void()> on_exit_;
  os::ChildProcess process_;
};

}  // namespace tarn
