// A loopback error-report collector for project 8: it records the envelopes
// posted to it and answers with a set status, or holds every request
// unanswered while it is silent.
#pragma once

#include <nlohmann/json.hpp>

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

class ReportCollector {
 public:
  static constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

  // On a free loopback port, or on the given one.
  explicit ReportCollector(int port = 0);
  ~ReportCollector();
  ReportCollector(const ReportCollector&) = delete;
  ReportCollector& operator=(const ReportCollector&) = delete;

  int port() const { return port_; }
  // "http://<key>@127.0.0.1:<port>/8"
  std::string dsn() const;
  std::vector<std::string> bodies() const;
  // Requests that arrived, answered or held.
  int received() const;
  void answer(int status);
  // A silent collector holds every request until it speaks again or stops.
  void setSilent(bool silent);

 private:
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable spoke_;
  std::vector<std::string> bodies_;
  int received_ = 0;
  int status_ = 200;
  bool silent_ = false;
  bool stopping_ = false;
};

struct EnvelopeItem {
  nlohmann::json header;
  std::string payload;
};

struct Envelope {
  nlohmann::json header;
  std::vector<EnvelopeItem> items;
};

// Reads an envelope the way the service does: header line, then per item a
// header line and exactly "length" bytes followed by a line end.
Envelope parseEnvelope(const std::string& body);

}  // namespace qel::testing
