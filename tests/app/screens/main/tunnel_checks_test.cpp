// The ping and its cadence, the tunnel-ready check against addresses of the
// private namespace, and which probe run may show and cache its results.
#include "app/services/probe/availability_cache.h"
#include "controller_fixture.h"

namespace qel::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class TunnelChecksTest : public ControllerTest {
 protected:
  void SetUp() override {
    // The one target is assigned before ControllerTest::SetUp runs, so that setup already sees it;
    // later tests read results at index 0 and expect the id "svc".
    probeTargets = {{"svc", "Service", backend.url("/v1/health"), 0xFF00FF00}};
    ControllerTest::SetUp();
  }

  // Dereferences the current controller, so it is only usable while `controller` is set;
  // AFreshCacheServesTheFirstStatusWithoutProbing resets and rebuilds it, and later calls reach
  // the new one.
  TunnelChecks& checks() { return *controller->checks(); }

  // 9.9.9.9:443 answers from loopback.
  void answerOnQuad9() {
    // A /32 on lo adds only this one address; a failed ASSERT here returns from this helper, not
    // from the test.
    ASSERT_TRUE(Ip("addr replace 9.9.9.9/32 dev lo"));
    ASSERT_TRUE(quad9.listen(QHostAddress("9.9.9.9"), 443));
    QObject::connect(&quad9, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = quad9.nextPendingConnection()) socket->deleteLater();
    });
  }
  // Packets to these go into a TUN device nobody reads: a connect hears
  // nothing.
  void silence(const std::vector<std::string>& addresses) {
    // Kept as a member so the device, and the routes into it, last as long as the fixture.
    sink = std::make_unique<TunDevice>("qsilent");
    ASSERT_TRUE(sink->ok());
    ASSERT_TRUE(Ip("link set qsilent up"));
    // A /32 route per address sends only that host into qsilent; other traffic keeps its normal
    // route.
    for (const auto& address : addresses) ASSERT_TRUE(Ip("route replace " + address + "/32 dev qsilent"));
  }
  // Every availability probe run is counted here as one GET of /v1/health on the loopback backend.
  size_t probeRequests() const { return backend.count("GET", "/v1/health"); }
  // The times the ping was measured at, in ms since `from`.
  std::vector<int64_t> pingTimes(TimePoint from) const {
    std::vector<int64_t> out;
    // Times before `from` are skipped: with delayTimes at from-100ms, from+200ms and from+2200ms
    // the result is {200, 2200}.
    for (const TimePoint at : delayTimes)
      if (at >= from) out.push_back(std::chrono::duration_cast<milliseconds>(at - from).count());
    return out;
  }

  QTcpServer quad9;
  std::unique_ptr<TunDevice> sink;
};

TEST_F(TunnelChecksTest, PingTable) {
  // Holding the engine's delay call keeps timer-driven replies from arriving, so only values
  // applied by hand below change pingMs.
  engine.hold(kEngine, "getConnectedServerDelay");
  struct Case {
    std::vector<int64_t> series;
    std::vector<std::optional<int64_t>> shown;
    std::vector<std::string> transitions;
  };
  // shown[i] is pingMs after series[i]. Row one: 5 and 40 stay hidden, 38 shows, -1 keeps 38 but
  // logs ok->fail, 70 shows and logs the return. Row two shows a leading -1 at once. In row three
  // a 0 logs no transition.
  const std::vector<Case> cases{
      {{5, 40, 38, -1, 70}, {std::nullopt, std::nullopt, 38, 38, 70}, {"transition ok->fail", "transition fail->ok afterMs=0"}},
      {{-1, 30, -1, 45}, {-1, -1, -1, 45}, {"transition fail->ok afterMs=-1", "transition ok->fail", "transition fail->ok afterMs=0"}},
      {{9, 0, 12, 10}, {std::nullopt, std::nullopt, std::nullopt, 10}, {}},
  };
  for (const auto& c : cases) {
    // Restarting the timer for each row resets the state the previous row left.
    checks()._startPingTimer();
    // The PING log is not cleared between rows, so only entries past this mark belong to the
    // current row.
    const size_t before = debugLog("PING").size();
    for (size_t i = 0; i < c.series.size(); ++i) {
      checks()._applyPingMeasurement(c.series[i]);
      EXPECT_EQ(checks().pingMs(), c.shown[i]) << "after " << c.series[i] << " at " << i;
    }
    std::vector<std::string> transitions;
    const auto entries = debugLog("PING");
    // A PING entry keeps its transition text in the `url` field.
    for (size_t i = before; i < entries.size(); ++i) transitions.push_back(entries[i].url);
    EXPECT_EQ(transitions, c.transitions);
  }
  // Stopping the timer clears both the optional value and the QVariant the view reads.
  checks()._stopPingTimer();
  EXPECT_FALSE(checks().pingMs().has_value());
  EXPECT_FALSE(checks().pingValue().isValid());
}

TEST_F(TunnelChecksTest, PingEveryTwoSecondsThenEveryTenOnceTheMonitorConfirms) {
  answerOnQuad9();
  connectByTap();
  const TimePoint connected = *controller->connectedAt();
  // 60 s of virtual time in 250 ms steps; 250 ms is therefore the tolerance used below.
  step(seconds(60), milliseconds(250));
  const auto confirmed = debugLog("VERIFY");
  ASSERT_EQ(confirmed.size(), 2u);
  // The second VERIFY line must start with this prefix; what follows it is parsed as the
  // confirmation time in ms since connect.
  ASSERT_EQ(confirmed[1].url.rfind("confirmed elapsedSinceConnectMs=", 0), 0u) << confirmed[1].url;
  const int64_t at = std::stoll(confirmed[1].url.substr(std::string("confirmed elapsedSinceConnectMs=").size()));
  EXPECT_GE(at, 30000);
  EXPECT_LE(at, 34000);
  // The engine hears each request within one step of virtual time.
  const auto times = pingTimes(connected);
  ASSERT_GE(times.size(), 3u);
  EXPECT_LE(times.front(), 250);
  for (size_t i = 1; i < times.size(); ++i) {
    const int64_t gap = times[i] - times[i - 1];
    // Gaps ending up to one step after confirmation must be about 2000 ms; later gaps must be
    // about 10000 ms, each within ±250 ms.
    const int64_t period = times[i] <= at + 250 ? 2000 : 10000;
    EXPECT_NEAR(gap, period, 250) << "measurement at " << times[i];
  }
  // Integer division counts the 10 s ticks left: confirmed at 32000 gives (60000-32000)/10000 = 2
  // measurements after it.
  EXPECT_EQ(std::count_if(times.begin(), times.end(), [&](int64_t t) { return t > at + 250; }),
            (60000 - at) / 10000);
  EXPECT_EQ(checks().pingMs(), 50);
}

TEST_F(TunnelChecksTest, APingReplyAfterItsPingStoppedIsDropped) {
  engine.hold(kEngine, "getConnectedServerDelay");
  connectByTap();
  // (existing comment kept; no new comment)
  step(seconds(1));  // measured at once and at the 2 s tick, both held
  // Two held requests prove both the immediate and the 2 s measurement were sent before the
  // disconnect.
  ASSERT_EQ(engine.heldCount(kEngine, "getConnectedServerDelay"), 2u);
  disconnectByTap();
  // Nonempty replies are queued, so a late answer that was not dropped would make pingMs visible.
  delays = {40, 60, 70};
  engine.release(kEngine, "getConnectedServerDelay");
  pump(100);
  EXPECT_FALSE(checks().pingMs().has_value());
}

TEST_F(TunnelChecksTest, ThreeProbesAtOnceSoOneAnsweringAddressIsEnough) {
  silence({"1.1.1.1", "8.8.8.8"});
  answerOnQuad9();
  auto test = start(checks()._winTunnelCarriesTraffic());
  // RunUntil finishing shows the three checks run together: one answering address ends the test
  // without waiting on the silent ones.
  ASSERT_TRUE(RunUntil([&] { return test->done; })) << "the silent addresses held the test up";
  EXPECT_TRUE(*test->value);

  // Through the connect: ready without any time passing, then the probe.
  ASSERT_TRUE(waitFor([&] { return checks().probeResults().has_value(); }));
  const size_t before = probeRequests();
  connectByTap();
  ASSERT_TRUE(waitFor([&] { return hasLine("[MAIN] win tunnel ready=true → availability probe"); }));
  ASSERT_TRUE(waitFor([&] { return probeRequests() == before + 1; }));
}

TEST_F(TunnelChecksTest, WithNoAddressAnsweringTheProbeRunsAfterEightSeconds) {
  // Here nothing is silenced or answering, so the ready check can only end by its 8 s limit.
  ASSERT_TRUE(waitFor([&] { return checks().probeResults().has_value(); }));
  controller->_onConnectTapped();
  ASSERT_TRUE(waitFor([&] { return controller->connected(); }));
  const TimePoint connected = clock.now();
  const size_t before = probeRequests();
  // At 7.8 s after connect there is still no probe, and the results shown before the connect are
  // gone, leaving "loading".
  step(milliseconds(7800), milliseconds(100));
  EXPECT_EQ(probeRequests(), before);
  EXPECT_FALSE(checks().probeResults().has_value());
  EXPECT_EQ(checks().probeSummary(), "loading");
  // Another 400 ms crosses 8 s; the check then gives up with ready=false and the probe runs once.
  step(milliseconds(400), milliseconds(100));
  ASSERT_TRUE(waitFor([&] { return hasLine("[MAIN] win tunnel ready=false → availability probe"); }));
  ASSERT_TRUE(waitFor([&] { return checks().probeResults().has_value(); }));
  EXPECT_EQ(probeRequests(), before + 1);
  EXPECT_GE(clock.now() - connected, milliseconds(8000));
  EXPECT_EQ(checks().probeSummary(), "allOk");
}

TEST_F(TunnelChecksTest, OfTwoProbeRunsOnlyTheSecondShowsAndIsCached) {
  // After this, one GET of /v1/health has been made.
  ASSERT_TRUE(waitFor([&] { return checks().probeResults().has_value(); }));  // the first status's run
  // The scripted 500 answers the next GET and, per the last field, is held until backend.release;
  // the older run's request becomes the second GET.
  backend.script("GET", "/v1/health", {500, "{}", "application/json", milliseconds(0), true});
  auto older = start(checks()._runAvailabilityProbe(std::nullopt, true));
  ASSERT_TRUE(waitFor([&] { return backend.count("GET", "/v1/health") == 2; }));
  // The newer run starts while the older one is stuck and finishes first with ok.
  auto newer = start(checks()._runAvailabilityProbe(std::nullopt, true));
  ASSERT_TRUE(finish(newer));
  ASSERT_TRUE(checks().probeResults().has_value());
  EXPECT_EQ(checks().probeResults()->at(0).status, ProbeStatus::ok);
  backend.release();
  // The older run's 500 arrives last but changes neither the shown results nor the cache.
  ASSERT_TRUE(finish(older));
  EXPECT_EQ(checks().probeResults()->at(0).status, ProbeStatus::ok);
  // The cache is read with the same target list the controller uses.
  const auto cached = AvailabilityCache(Preferences::instance(), probeTargets).read();
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(cached->results.at(0).status, ProbeStatus::ok);
  // The QML-facing list carries one map per target, with its id and its status as a string.
  const QVariantList shown = checks().probeResultsValue().toList();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].toMap()["status"].toString(), "ok");
  EXPECT_EQ(shown[0].toMap()["id"].toString(), "svc");
}

TEST_F(TunnelChecksTest, AFreshCacheServesTheFirstStatusWithoutProbing) {
  ASSERT_TRUE(waitFor([&] { return checks().probeResults().has_value(); }));
  // Destroyed first, so the rebuilt controller reads the cache at initializeTunnel.
  controller.reset();
  AvailabilityCache(Preferences::instance(), probeTargets)
      .write({ProbeResult{probeTargets[0], ProbeStatus::unreachable, std::nullopt}});
  const size_t before = probeRequests();
  ConnectionSetup setup{api(), auth, engine.app()};
  // Same targets as the cache entry, so the cached result matches them.
  setup.probeTargets = probeTargets;
  controller = ConnectionController::create(std::move(setup));
  controller->attach(surfaces);
  run(controller->initializeTunnel());
  ASSERT_TRUE(checks().probeResults().has_value());
  EXPECT_EQ(checks().probeSummary(), "none");
  // After a pump, the request count is unchanged: the fresh cache replaced the probe.
  pump(100);
  EXPECT_EQ(probeRequests(), before);
}

}  // namespace
}  // namespace qel::testing
