/*
 * Runs an HTTP server on a loopback port with its own listening thread, and records what is posted
 * to the envelope path. Each request bumps the received count under the mutex and then waits on
 * spoke_ while the collector is silent. It then stores its body and answers with the current
 * status. setSilent and the destructor both wake those waiting handlers. parseEnvelope splits a
 * recorded body back into its header and items.
 */
#include "support/report_collector/report_collector.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>

namespace qel::testing {

ReportCollector::ReportCollector(int port) : server_(std::make_unique<httplib::Server>()) {
  // One request per connection, so stopping never waits on a connection the client keeps open.
  server_->set_keep_alive_max_count(1);
  server_->Post("/api/8/envelope/", [this](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(mutex_);
    ++received_;
    spoke_.wait(lock, [this] { return !silent_ || stopping_; });
    // A request released only by stopping is not recorded.
    if (stopping_) return;
    bodies_.push_back(req.body);
    res.status = status_;
  });
  if (port == 0) {
    // With port 0 the server picks a free port. A failed bind at a given port leaves port_ at 0.
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", port)) {
    port_ = port;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ReportCollector::~ReportCollector() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Held handlers must be woken before stop(), or the join would wait on a handler still blocked
  // in spoke_.wait.
  spoke_.notify_all();
  server_->stop();
  thread_.join();
}

std::string ReportCollector::dsn() const {
  return "http://" + std::string(kKey) + "@127.0.0.1:" + std::to_string(port_) + "/8";
}

std::vector<std::string> ReportCollector::bodies() const {
  std::lock_guard lock(mutex_);
  return bodies_;
}

int ReportCollector::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void ReportCollector::answer(int status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

void ReportCollector::setSilent(bool silent) {
  {
    std::lock_guard lock(mutex_);
    silent_ = silent;
  }
  spoke_.notify_all();
}

Envelope parseEnvelope(const std::string& body) {
  Envelope envelope;
  size_t at = body.find('\n');
  envelope.header = nlohmann::json::parse(body.substr(0, at));
  ++at;
  while (at < body.size()) {
    const size_t end = body.find('\n', at);
    EnvelopeItem item;
    // For the body "{}\n{\"length\":3}\nabc\n", the header comes from "{}" and this item's header
    // says 3. The payload is "abc", a '\n' is expected at end+4, and `at` moves past it to the
    // body's end.
    item.header = nlohmann::json::parse(body.substr(at, end - at));
    const size_t length = item.header.at("length").get<size_t>();
    item.payload = body.substr(end + 1, length);
    // at() throws when the body ends right after the payload, with no line end.
    EXPECT_EQ(body.at(end + 1 + length), '\n');
    at = end + 1 + length + 1;
    envelope.items.push_back(std::move(item));
  }
  return envelope;
}

}  // namespace qel::testing
