// A loopback HTTP server that answers "/status/<code>" with that status,
// "/slow" with 200 after a delay (or once the server goes), and records the User-Agent and cookies of every request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace qel::testing {

class StatusServer {
 public:
  explicit StatusServer(std::chrono::milliseconds slowDelay);
  ~StatusServer();
  StatusServer(const StatusServer&) = delete;
  StatusServer& operator=(const StatusServer&) = delete;

  std::string url(const std::string& path) const;

  struct Seen {
    std::string path;
    std::string userAgent;
    std::string cookie;
  };
  std::vector<Seen> seen() const;
  // The requests for "/slow" that have reached the server so far.
  std::size_t slowAsked() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable ending_;
  bool going_ = false;
  std::size_t slowAsked_ = 0;
  std::vector<Seen> seen_;
};

}  // namespace qel::testing
