// The availability probe against loopback services: how each kind of answer
// is classified, the two batches, the journal lines, the whole-answer
// deadline in virtual time, a probe closed while it runs, and each run's
// connections going with it.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

#include "app/services/async/spawn.h"
#include "app/services/debug_log/debug_log_service.h"
#include "app/services/probe/service_probe.h"
#include "fake_backend/loopback_hosts.h"
#include "support/status_server/status_server.h"
#include "support/event_loop/run_until.h"
#include "support/temp_dir/temp_dir.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel::testing {
namespace {

using namespace std::chrono_literals;

ProbeTarget target(std::string id, std::string url) { return {std::move(id), "Name " + id, std::move(url), 0xFF000000}; }

// The run's outcome, filled when it ends.
struct Finished {
  bool done = false;
  std::vector<ProbeResult> results;
};

std::shared_ptr<Finished> startRun(ServiceProbe& probe, ServiceProbe::Progress progress = {}) {
  auto finished = std::make_shared<Finished>();
  auto running = probe.probeAll(std::move(progress));
  spawn(
      [](QCoro::Task<std::vector<ProbeResult>> run, std::shared_ptr<Finished> out) -> QCoro::Task<void> {
        out->results = co_await std::move(run);
        out->done = true;
      }(std::move(running), finished),
      "probe test");
  return finished;
}

class ServiceProbeTest : public ::testing::Test {
 protected:
  ServiceProbeTest() { EnsureApplication(); }

  // The journal's PROBE lines, oldest first.
  std::vector<DebugLogEntry> probeLines() {
    Settle();
    std::vector<DebugLogEntry> lines;
    for (DebugLogEntry& entry : Await(journal.getLogs()))
      if (entry.method == "PROBE") lines.insert(lines.begin(), entry);
    return lines;
  }

  TempDir root;
  DebugLogService journal{QString::fromStdString((root.path() / "debug_logs.jsonl").string())};
};

TEST_F(ServiceProbeTest, ClassifiesAnswersInTwoBatches) {
  // On virtual time, so that a loaded machine's slow loopback answers never
  // outlast the deadline; the slow one never comes while the test runs.
  VirtualScheduler clock;
  Scheduler::Override useClock(clock);
  StatusServer server(std::chrono::hours(1));
  RefusedPort refused;
  struct Case {
    const char* id;
    std::string url;
    ProbeStatus expected;
  };
  const std::vector<Case> cases = {
      {"s200", server.url("/status/200"), ProbeStatus::ok},
      {"s204", server.url("/status/204"), ProbeStatus::ok},
      {"s301", server.url("/status/301"), ProbeStatus::ok},
      {"moved", server.url("/moved"), ProbeStatus::ok},
      {"s403", server.url("/status/403"), ProbeStatus::ok},
      {"s404", server.url("/status/404"), ProbeStatus::ok},
      {"s500", server.url("/status/500"), ProbeStatus::unreachable},
      {"s503", server.url("/status/503"), ProbeStatus::unreachable},
      {"slow", server.url("/slow"), ProbeStatus::unreachable},
      {"refused", refused.url("/robots.txt"), ProbeStatus::unreachable},
      {"invalid", "http://[::1/robots.txt", ProbeStatus::unreachable},
  };
  std::vector<ProbeTarget> targets;
  for (const Case& c : cases) targets.push_back(target(c.id, c.url));
  ServiceProbe probe(targets, 1s, &journal);

  std::vector<std::vector<std::string>> progress;
  auto run = startRun(probe, [&](const std::vector<ProbeResult>& so_far) {
    std::vector<std::string> ids;
    for (const ProbeResult& r : so_far) ids.push_back(r.target.id);
    progress.push_back(ids);
  });
  // The deadline passes once the first batches are in and the slow
  // service has been asked; the last batch fails however its others end.
  ASSERT_TRUE(RunUntil([&] { return progress.size() == 2 && server.slowAsked() == 1; }));
  clock.advance(1s);
  ASSERT_TRUE(RunUntil([&] { return run->done; }));

  ASSERT_EQ(run->results.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].id);
    const ProbeResult& result = run->results[i];
    EXPECT_EQ(result.target.id, cases[i].id);
    EXPECT_EQ(toText(result.status), toText(cases[i].expected));
    EXPECT_EQ(result.latencyMs.has_value(), cases[i].expected == ProbeStatus::ok);
  }
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress[0], (std::vector<std::string>{"s200", "s204", "s301", "moved"}));
  EXPECT_EQ(progress[1].size(), 8u);
  EXPECT_EQ(progress[2].size(), 11u);

  for (const auto& seen : server.seen()) {
    EXPECT_EQ(seen.userAgent, "qel-probe/1") << seen.path;
    EXPECT_EQ(seen.cookie, "") << seen.path;
    EXPECT_NE(seen.path, "/status/502");
  }

  const std::vector<DebugLogEntry> lines = probeLines();
  ASSERT_EQ(lines.size(), cases.size() + 2);
  EXPECT_EQ(lines.front().url, "start targets=11");
  EXPECT_EQ(lines.back().url.rfind("done ok=6/11 totalMs=", 0), 0u) << lines.back().url;
  std::map<std::string, DebugLogEntry> byLine;
  for (const DebugLogEntry& entry : lines) byLine[entry.url] = entry;
  EXPECT_EQ(byLine["s404 ok"].status, 404);
  // A redirect is the service's own answer, not followed.
  EXPECT_EQ(byLine["moved ok"].status, 301);
  EXPECT_TRUE(byLine["s404 ok"].dur.has_value());
  EXPECT_EQ(byLine["s503 unreachable"].status, 503);
  EXPECT_FALSE(byLine["s503 unreachable"].err.has_value());
  EXPECT_TRUE(byLine["slow unreachable"].err.has_value());
  EXPECT_FALSE(byLine["slow unreachable"].status.has_value());
  EXPECT_TRUE(byLine["refused unreachable"].err.has_value());
}

TEST_F(ServiceProbeTest, AnAnswerIncompleteAfterThreeSecondsIsUnreachable) {
  VirtualScheduler clock;
  Scheduler::Override useClock(clock);
  SilentHost silent;
  ServiceProbe probe({target("silent", silent.url("/robots.txt"))}, ServiceProbe::kTimeout, &journal);

  auto run = startRun(probe);
  clock.advance(2999ms);
  RunUntil([] { return false; }, 100);
  EXPECT_FALSE(run->done);
  clock.advance(1ms);
  ASSERT_TRUE(RunUntil([&] { return run->done; }));
  EXPECT_EQ(run->results.at(0).status, ProbeStatus::unreachable);
}

TEST_F(ServiceProbeTest, DisposeEndsARunningProbeUnreachable) {
  SilentHost silent;
  std::vector<ProbeTarget> targets;
  for (int i = 0; i < 5; ++i) targets.push_back(target("t" + std::to_string(i), silent.url("/robots.txt")));
  // A deadline past the hang guard: only the dispose can end these in time.
  auto probe = std::make_unique<ServiceProbe>(targets, 2 * kHangGuard, &journal);

  int progress = 0;
  auto run = startRun(*probe, [&](const std::vector<ProbeResult>&) { ++progress; });
  probe->dispose();
  probe.reset();  // the run outlives its probe
  ASSERT_TRUE(RunUntil([&] { return run->done; }));
  ASSERT_EQ(run->results.size(), 5u);
  for (const ProbeResult& r : run->results) EXPECT_EQ(r.status, ProbeStatus::unreachable);
  EXPECT_EQ(progress, 0);
}

// A loopback HTTP/1.1 server that keeps each connection open for more
// requests, as most servers do, and answers every request with 204; it
// counts the connections it took and those its peer closed.
class KeepAliveServer {
 public:
  KeepAliveServer() {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++accepted;
        auto pending = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, pending] {
          pending->append(socket->readAll());
          for (qsizetype end; (end = pending->indexOf("\r\n\r\n")) >= 0;) {
            pending->remove(0, end + 4);
            socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
          }
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { ++closed; });
      }
    });
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
  }

  int accepted = 0;
  int closed = 0;

 private:
  QTcpServer server_;
};

// A run keeps no connection once it ended: the next run comes after the
// tunnel changed, and a connection cache kept across runs grows with every
// fresh TLS connection a later run makes.
TEST_F(ServiceProbeTest, EachRunLetsItsConnectionsGo) {
  KeepAliveServer server;
  ServiceProbe probe({target("a", server.url("/a")), target("b", server.url("/b"))}, 3s, &journal);
  int acceptedBefore = 0;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("run " + std::to_string(round));
    auto run = startRun(probe);
    ASSERT_TRUE(RunUntil([&] { return run->done; }));
    for (const ProbeResult& r : run->results) EXPECT_EQ(r.status, ProbeStatus::ok) << r.target.id;
    EXPECT_GT(server.accepted, acceptedBefore);
    EXPECT_TRUE(RunUntil([&] { return server.closed == server.accepted; }))
        << server.closed << " of " << server.accepted << " connections closed";
    acceptedBefore = server.accepted;
  }
}

TEST(SummarizeTest, OneSummaryForAllResults) {
  const ProbeTarget t{"x", "X", "https://x.invalid/", 0};
  const ProbeResult ok{t, ProbeStatus::ok, 5};
  const ProbeResult down{t, ProbeStatus::unreachable, std::nullopt};
  const std::vector<std::pair<std::optional<std::vector<ProbeResult>>, AvailabilitySummary>> cases = {
      {std::nullopt, AvailabilitySummary::loading},
      {std::vector<ProbeResult>{}, AvailabilitySummary::loading},
      {std::vector<ProbeResult>{ok, ok}, AvailabilitySummary::allOk},
      {std::vector<ProbeResult>{ok, ok, down}, AvailabilitySummary::partial},
      {std::vector<ProbeResult>{down, down}, AvailabilitySummary::none},
  };
  for (const auto& [results, expected] : cases) EXPECT_EQ(toText(summarize(results)), toText(expected));
}

}  // namespace
}  // namespace qel::testing
