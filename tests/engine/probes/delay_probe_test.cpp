// Delay measurements against HTTP servers on the loopback address.
#include "engine/delay_probe.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include <gtest/gtest.h>

#include "fake_backend/self_signed_cert.h"
#include "support/hang_guard/hang_guard.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qel::testing::kHangGuard;
// A server slow for this long answers only when it goes.
constexpr int kNeverMs = 2 * qel::testing::kHangGuardMs;

// A server with a few fixed routes that remembers what it was asked.
class ProbeServer {
 public:
  // Owns a plain server unless one is passed in, such as a TLS server. It registers every route
  // before binding, binds a free loopback port, and serves on its own thread. The constructor
  // spins until the server runs, so no request reaches a port that is not yet listening.
  explicit ProbeServer(httplib::Server* server = nullptr)
      : owned_(server ? nullptr : std::make_unique<httplib::Server>()),
        server_(server ? server : owned_.get()) {
    server_->Get("/generate_204", [this](const httplib::Request& request, httplib::Response& response) {
      Record(request);
      response.status = 204;
    });
    server_->Get("/missing", [this](const httplib::Request& request, httplib::Response& response) {
      Record(request);
      response.status = 404;
    });
    server_->Get("/broken", [this](const httplib::Request& request, httplib::Response& response) {
      Record(request);
      response.status = 500;
    });
    server_->Get("/moved", [this](const httplib::Request& request, httplib::Response& response) {
      Record(request);
      response.set_redirect("/generate_204");
    });
    // The request's arrival number is the count of targets, its own included. It answers when
    // ReleaseSlow has covered that number, when the server is ending, or after slow_ms_. For
    // example, a first /slow request has arrival 1: ReleaseSlow sets released_up_to_ to 1 and
    // frees it, while a later request with arrival 2 stays held.
    server_->Get("/slow", [this](const httplib::Request& request, httplib::Response& response) {
      Record(request);
      std::unique_lock<std::mutex> lock(mutex_);
      const std::size_t arrival = targets_.size();
      released_.wait_for(lock, std::chrono::milliseconds(slow_ms_.load()),
                         [&] { return ending_ || released_up_to_ >= arrival; });
      response.status = 204;
    });
    // Binds before listen_after_bind, so port_ is known when the constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // ending_ is set under the lock before the notify, so a held /slow handler sees it and returns
  // instead of sleeping out slow_ms_ while stop and join wait.
  ~ProbeServer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    released_.notify_all();
    server_->stop();
    thread_.join();
  }
  // The scheme only changes the URL text; whether the server speaks TLS is fixed at construction.
  std::string Url(const std::string& path, const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Returns a copy taken under the lock, because handlers append from the server's threads.
  std::vector<std::string> targets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return targets_;
  }
  // Waits until `count` requests have come in, at most `limit`.
  bool WaitForTargets(std::size_t count, std::chrono::milliseconds limit = kHangGuard) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return targets_.size() >= count; });
  }
  std::string user_agent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return user_agent_;
  }
  // slow_ms_ is atomic because handlers read it without the lock.
  void set_slow_ms(int ms) { slow_ms_ = ms; }
  // The slow requests in so far answer now.
  void ReleaseSlow() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_up_to_ = targets_.size();
    }
    released_.notify_all();
  }

 private:
  // Records the target and the latest User-Agent under the lock. The notify comes after unlocking,
  // for WaitForTargets.
  void Record(const httplib::Request& request) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      targets_.push_back(request.target);
      user_agent_ = request.get_header_value("User-Agent");
    }
    arrived_.notify_all();
  }

  std::unique_ptr<httplib::Server> owned_;
  httplib::Server* server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  // A slow answer comes at its time, when it is released or when the
  // server goes.
  std::condition_variable released_;
  // The number of requests, counted by arrival, that ReleaseSlow has let answer.
  std::size_t released_up_to_ = 0;
  std::condition_variable arrived_;
  bool ending_ = false;
  std::vector<std::string> targets_;
  std::string user_agent_;
  // The 300 ms default is what PingStateTest expects as a minimum delay.
  std::atomic<int> slow_ms_{300};
};

// Compares only the end of the last line, so whatever the log puts before the message does not
// matter.
bool LastLogIs(const LogBuffer& log, const std::string& message) {
  const auto lines = log.Snapshot();
  return !lines.empty() && lines.back().size() >= message.size() &&
         lines.back().compare(lines.back().size() - message.size(), message.size(), message) == 0;
}

// A 404, a 500 and an unfollowed redirect all count as answers, as a 204 does.
TEST(MeasureDelayTest, AnyAnswerGivesATimeOfAtLeastOneMillisecond) {
  ProbeServer server;
  LogBuffer log;
  for (const char* path : {"/generate_204", "/missing", "/broken", "/moved"}) {
    const auto url = server.Url(path);
    const int32_t delay = MeasureDelay(url, &log);
    EXPECT_GE(delay, 1) << path;
    EXPECT_TRUE(LastLogIs(log, "[plugin] ping " + url + " -> " + std::to_string(delay) + "ms")) << path;
  }
  // The redirect was not followed.
  EXPECT_EQ(server.targets(), (std::vector<std::string>{"/generate_204", "/missing", "/broken", "/moved"}));
  EXPECT_EQ(server.user_agent(), "QEL/1.0");
}

TEST(MeasureDelayTest, SendsTheBarePath) {
  ProbeServer server;
  // The query and the fragment are cut off, so only the bare path reaches the server.
  EXPECT_GE(MeasureDelay(server.Url("/generate_204?probe=1#top"), nullptr), 1);
  EXPECT_EQ(server.targets(), std::vector<std::string>{"/generate_204"});
}

// The cases are an unsupported scheme, a refused port, a host of 256 characters, and an empty URL.
// Each must give -1 and log "n/a".
TEST(MeasureDelayTest, FailuresGiveMinusOneAndNotAvailable) {
  ProbeServer server;
  const std::string refused = "http://127.0.0.1:1/generate_204";
  for (const std::string url : {std::string("ftp://127.0.0.1/generate_204"), refused,
                                "https://" + std::string(256, 'h') + "/generate_204", std::string("")}) {
    LogBuffer log;
    EXPECT_EQ(MeasureDelay(url, &log), -1) << url;
    EXPECT_TRUE(LastLogIs(log, "[plugin] ping " + url + " -> n/a")) << url;
  }
}

TEST(MeasureDelayTest, UntrustedCertificateIsAFailure) {
  qel::testing::SelfSignedCert cert;
  httplib::SSLServer tls(cert.certificate(), cert.privateKey());
  ProbeServer server(&tls);
  EXPECT_EQ(MeasureDelay(server.Url("/generate_204", "https"), nullptr), -1);
  // The handshake fails on the self-signed certificate before any request, so nothing is recorded.
  EXPECT_TRUE(server.targets().empty());
}

TEST(MeasureDelayTest, StepTimeoutEndsASilentServer) {
  ProbeServer server;
  // The request is held for twice the hang guard, so only the 100 ms step timeout can end it.
  server.set_slow_ms(kNeverMs);
  DelayOptions options;
  options.step_timeout = 100ms;
  EXPECT_EQ(MeasureDelay(server.Url("/slow"), nullptr, nullptr, options), -1);
}

TEST(MeasureDelayTest, ServerSilentAfterConnectCostsOneStep) {
  // Connects complete in the kernel's backlog; nothing is ever answered.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  // Port 0 was bound, so getsockname reads back the port the kernel chose.
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  // Steps long enough that no load stretches one into two.
  constexpr auto kStep = 10s;
  DelayOptions options;
  options.step_timeout = kStep;
  const auto started = Clock::now();
  EXPECT_EQ(MeasureDelay("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/generate_204",
                         nullptr, nullptr, options),
            -1);
  const auto took = Clock::now() - started;
  // The receive step's budget, not the four steps' sum.
  EXPECT_GE(took, kStep);
  // Under two steps shows that one step's timeout ended the measurement, not the sum of all four.
  EXPECT_LT(took, 2 * kStep);
  close(listener);
}

// Waits until no measurement is in flight any more, bounded.
void WaitForValue(const PingState& ping, int32_t not_value) {
  // Polls every 5 ms until the value changes or the hang guard passes. It returns either way, and
  // the caller's expectations then decide.
  const auto deadline = Clock::now() + kHangGuard;
  while (ping.last_delay_ms() == not_value && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
}

TEST(PingStateTest, OneMeasurementAtATimeAndItsResultIsKept) {
  ProbeServer server;
  auto log = std::make_shared<LogBuffer>();
  PingState ping;
  EXPECT_EQ(ping.last_delay_ms(), -1);
  ping.StartMeasurement(server.Url("/slow"), log);
  // Ignored while the first measurement runs, as the single recorded target shows.
  ping.StartMeasurement(server.Url("/slow"), log);  // still running: nothing new
  WaitForValue(ping, -1);
  EXPECT_GE(ping.last_delay_ms(), 300);
  EXPECT_EQ(server.targets().size(), 1u);
  ping.StartMeasurement(server.Url("/generate_204"), log);
  EXPECT_TRUE(server.WaitForTargets(2));
}

// Reset ends the session, and ReleaseSlow then lets the old measurement finish with an answer.
// StartMeasurement is retried because it is ignored until that measurement ends. The new /slow
// request stays held, so last_delay_ms can only come from the dropped result.
TEST(PingStateTest, ResultOfAnEndedSessionIsDropped) {
  ProbeServer server;
  auto log = std::make_shared<LogBuffer>();
  PingState ping;
  server.set_slow_ms(kNeverMs);
  ping.StartMeasurement(server.Url("/slow"), log);
  ASSERT_TRUE(server.WaitForTargets(1));
  ping.Reset();
  server.ReleaseSlow();
  // The measurement ends with an answer, but its value belongs to the old
  // session. Only once it has ended does the next one start (and wait).
  const auto deadline = Clock::now() + kHangGuard;
  while (server.targets().size() < 2 && Clock::now() < deadline) {
    ping.StartMeasurement(server.Url("/slow"), log);
    server.WaitForTargets(2, 5ms);
  }
  ASSERT_EQ(server.targets().size(), 2u);
  EXPECT_EQ(ping.last_delay_ms(), -1);
}

TEST(PingStateTest, DestructionStopsAMeasurementInFlight) {
  ProbeServer server;
  server.set_slow_ms(kNeverMs);
  std::optional<PingState> ping;
  // The optional lets the PingState be destroyed in the middle of the test while its request is
  // still held.
  ping.emplace();
  ping->StartMeasurement(server.Url("/slow"), nullptr);
  ASSERT_TRUE(server.WaitForTargets(1));
  const auto started = Clock::now();
  ping.reset();
  // Well before the server would have answered.
  EXPECT_LT(Clock::now() - started, kHangGuard);
}

}  // namespace
}  // namespace tarn
