#include "support/status_server/status_server.h"

#include <httplib.h>

namespace qel::testing {

StatusServer::StatusServer(std::chrono::milliseconds slowDelay) : server_(std::make_unique<httplib::Server>()) {
  // One request per connection, read at once, so that stopping never waits
  // out a connection the client keeps open.
  server_->set_keep_alive_max_count(1);
  server_->set_read_timeout(0, 200'000);
  server_->set_logger([this](const httplib::Request& req, const httplib::Response&) {
    std::lock_guard lock(mutex_);
    seen_.push_back({req.path, req.get_header_value("User-Agent"), req.get_header_value("Cookie")});
  });
  server_->Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    // A service may set a cookie; the probe must not send it back.
    res.set_header("Set-Cookie", "tracker=1; Path=/");
    res.set_content("", "text/plain");
  });
  // Moved to an address that fails: only a followed redirect sees it.
  server_->Get("/moved", [](const httplib::Request&, httplib::Response& res) {
    res.status = 301;
    res.set_header("Location", "/status/502");
    res.set_content("", "text/plain");
  });
  server_->Get("/slow", [this, slowDelay](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mutex_);
    ++slowAsked_;
    ending_.wait_for(lock, slowDelay, [this] { return going_; });
    res.set_content("late", "text/plain");
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

StatusServer::~StatusServer() {
  {
    std::lock_guard lock(mutex_);
    going_ = true;
  }
  ending_.notify_all();
  server_->stop();
  thread_.join();
}

std::string StatusServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::size_t StatusServer::slowAsked() const {
  std::lock_guard lock(mutex_);
  return slowAsked_;
}

std::vector<StatusServer::Seen> StatusServer::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

}  // namespace qel::testing
