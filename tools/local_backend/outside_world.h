// The outside world of a local run, on this machine: one HTTPS server that
// answers for every public host the program reaches (the ping target, the
// tunnel monitor's domestic and foreign checks, the services of the
// availability check, the update's download host), with the run's own
// certificate. The run's private hosts file points those names here, and
// the probe addresses 1.1.1.1, 8.8.8.8 and 9.9.9.9 live on its loopback.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class SSLServer;
}

namespace qel {

class OutsideWorld {
 public:
  // Serves on every address of the run's namespace, on `port`; throws when
  // the certificate does not load or the port is taken.
  OutsideWorld(const std::string& certificateFile, const std::string& keyFile, int port = 443);
  ~OutsideWorld();
  OutsideWorld(const OutsideWorld&) = delete;
  OutsideWorld& operator=(const OutsideWorld&) = delete;

  // GET on exactly this path serves the bytes, in pieces, at a pace a
  // person can follow on a progress bar.
  void serveFile(const std::string& path, std::string bytes);

  // Every answer waits about this long, as a far server's would, so that
  // a ping reads as a real figure.
  static constexpr std::chrono::milliseconds kLatency{40};

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const std::string>> files_;
};

}  // namespace qel
