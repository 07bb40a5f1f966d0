#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>

#include "app/services/tunnel/inside_tunnel_probe.h"
#include "app/services/tunnel/native_tunnel_probe.h"
#include "support/event_loop/run_until.h"
#include "support/netns/netns.h"

namespace qel {
namespace {

// Each case pairs a node entry with the link backupUrl must build, or nullopt where it must
// refuse. An IPv6 host gains brackets. An empty host, port 0, a port above 65535, or a host
// carrying a path, query or user part gives no link.
TEST(BackupUrlTest, BuiltAsAUrlOrRejected) {
  const struct {
    NodeEntry node;
    std::optional<std::string> url;
  } cases[] = {
      {{"{}", "node.example.com", 8443, "n"}, "https://node.example.com:8443"},
      {{"{}", "203.0.113.7", 443, "n"}, "https://203.0.113.7:443"},
      {{"{}", "2001:db8::5", 443, "n"}, "https://[2001:db8::5]:443"},
      {{"{}", "", 443, "n"}, std::nullopt},
      {{"{}", "node.example.com", 0, "n"}, std::nullopt},
      {{"{}", "node.example.com", 70000, "n"}, std::nullopt},
      {{"{}", "node.example.com/evil?x=", 443, "n"}, std::nullopt},
      {{"{}", "user@node.example.com", 443, "n"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NativeTunnelProbe::backupUrl(c.node), c.url) << c.node.host << ":" << c.node.port;
  }
}

class InsideTunnelProbeTest : public testing::NetnsTest {
 protected:
  void SetUp() override {
    testing::NetnsTest::SetUp();
    // When the base SetUp skipped the test, no ip command may run.
    if (IsSkipped()) return;
    testing::EnsureApplication();
    // The word replace, rather than add, lets the step succeed when the address is already
    // present.
    for (const char* address : {"1.1.1.1", "8.8.8.8", "9.9.9.9"})
      testing::Ip(std::string("addr replace ") + address + "/32 dev lo");
  }
};

TEST_F(InsideTunnelProbeTest, AnyOfTheThreeTargetsOpening) {
  // The empty string means no listener, so false is expected; each named address alone must be
  // enough for true.
  for (const char* listening : {"", "1.1.1.1", "8.8.8.8", "9.9.9.9"}) {
    SCOPED_TRACE(listening);
    QTcpServer server;
    if (*listening) ASSERT_TRUE(server.listen(QHostAddress(listening), 443));
    EXPECT_EQ(testing::Await(InsideTunnelProbe::anyOpens({})), *listening != '\0');
  }
}

// A probe that waited on past its timeout would wait for the system's own
// connect timeout, minutes: the hang guard of Await fails it.
TEST_F(InsideTunnelProbeTest, SilentTargetEndsAtItsTimeout) {
  // Routed into a TUN device nobody reads: the connect hangs until the timeout.
  testing::TunDevice tun("qelsilent");
  ASSERT_TRUE(tun.ok());
  ASSERT_TRUE(testing::Ip("link set qelsilent up"));
  ASSERT_TRUE(testing::Ip("route add 192.0.2.0/24 dev qelsilent"));
  QElapsedTimer elapsed;
  elapsed.start();
  EXPECT_FALSE(testing::Await(InsideTunnelProbe::opens("192.0.2.1", 443, Millis(300))));
  // The 250 ms floor, under the 300 ms timeout, leaves room for timer slack while still proving
  // the connect did not end early.
  EXPECT_GE(elapsed.elapsed(), 250);
}

}  // namespace
}  // namespace qel
