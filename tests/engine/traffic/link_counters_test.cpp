// A real TUN device in a private namespace: its counters move by the bytes
// that pass it, and the monitor reports them.
#include <arpa/inet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "engine/traffic_monitor.h"
#include "support/hang_guard/hang_guard.h"
#include "support/netns/netns.h"

namespace tarn {
namespace {

using qel::testing::Ip;

// An IPv4/UDP packet from the peer of the TUN to its own address.
std::vector<uint8_t> InboundPacket(std::size_t payload) {
  // 28 bytes of headers, a 20-byte IPv4 header with no options and an 8-byte UDP header, come
  // before the zeroed payload; a payload of 300 gives 328 bytes and a UDP length of 308.
  std::vector<uint8_t> packet(28 + payload, 0);
  // Version 4 sits in the high nibble and a header length of 5 words, which is 20 bytes, in the
  // low one.
  packet[0] = 0x45;
  const uint16_t total = htons(static_cast<uint16_t>(packet.size()));
  std::memcpy(&packet[2], &total, 2);
  packet[8] = 64;
  packet[9] = IPPROTO_UDP;
  const uint8_t source[] = {10, 77, 0, 2}, destination[] = {10, 77, 0, 1};
  std::memcpy(&packet[12], source, 4);
  std::memcpy(&packet[16], destination, 4);
  uint32_t sum = 0;
  // The IPv4 header checksum is the ones' complement sum of the ten 16-bit words, taken while the
  // checksum field is still zero, with carries folded back in before it is inverted.
  for (int i = 0; i < 20; i += 2) sum += (packet[i] << 8) | packet[i + 1];
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  const uint16_t checksum = htons(static_cast<uint16_t>(~sum));
  std::memcpy(&packet[10], &checksum, 2);
  const uint16_t port = htons(9), length = htons(static_cast<uint16_t>(8 + payload));
  std::memcpy(&packet[20], &port, 2);
  std::memcpy(&packet[22], &port, 2);
  std::memcpy(&packet[24], &length, 2);
  return packet;
}

class LinkCountersTest : public qel::testing::NetnsTest {
 protected:
  void SetUp() override {
    NetnsTest::SetUp();
    // When the base fixture has skipped, nothing here is set up.
    if (IsSkipped()) return;
    tun_ = std::make_unique<qel::testing::TunDevice>("QEL");
    ASSERT_TRUE(tun_->ok());
    ASSERT_TRUE(Ip("addr add 10.77.0.1/24 dev QEL"));
    ASSERT_TRUE(Ip("link set QEL up"));
    index_ = if_nametoindex("QEL");
  }

  // Sends a datagram out through the TUN and takes it off the device, which
  // is when the kernel counts it. Gives the packet's size.
  std::size_t SendOutbound(std::size_t payload) {
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(9);
    // The peer's address lies inside QEL's /24, so the datagram is routed out through the TUN.
    inet_pton(AF_INET, "10.77.0.2", &peer.sin_addr);
    std::vector<char> data(payload, 'x');
    EXPECT_EQ(sendto(sock, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer),
              static_cast<ssize_t>(payload));
    close(sock);
    pollfd ready{tun_->fd(), POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 2000), 1);
    char packet[2048];
    const ssize_t length = read(tun_->fd(), packet, sizeof packet);
    EXPECT_GT(length, 0);
    // The outbound counter is compared with the length read off the device, headers included.
    return static_cast<std::size_t>(length);
  }

  std::unique_ptr<qel::testing::TunDevice> tun_;
  uint32_t index_ = 0;
};

TEST_F(LinkCountersTest, CountersMoveByBytesThatPass) {
  const auto before = os::ReadLinkCounters(index_);
  ASSERT_TRUE(before);
  const auto packet = InboundPacket(300);
  // Writing to the TUN's descriptor hands the packet to the kernel as inbound traffic on QEL.
  ASSERT_EQ(write(tun_->fd(), packet.data(), packet.size()), static_cast<ssize_t>(packet.size()));
  const std::size_t sent = SendOutbound(500);
  const auto after = os::ReadLinkCounters(index_);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->inbound_octets - before->inbound_octets, packet.size());
  EXPECT_EQ(after->outbound_octets - before->outbound_octets, sent);
}

TEST_F(LinkCountersTest, UnknownIndexHasNoCounters) {
  EXPECT_FALSE(os::ReadLinkCounters(0));
  EXPECT_FALSE(os::ReadLinkCounters(index_ + 1000));
}

TEST_F(LinkCountersTest, MonitorReportsTheTunnelsTraffic) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::array<uint64_t, 4>> samples;
  TrafficMonitor monitor(TrafficMonitor::DefaultReader(), std::chrono::milliseconds(20));
  monitor.Start(index_, [&](const std::string&, uint64_t up, uint64_t down, uint64_t up_total,
                            uint64_t down_total, const std::string&) {
    std::lock_guard<std::mutex> lock(mutex);
    samples.push_back({up, down, up_total, down_total});
    changed.notify_all();
  });
  std::size_t first_count;
  {
    std::unique_lock<std::mutex> lock(mutex);
    // Waits for the monitor's first sample before sending, so the sent bytes fall into a later
    // one.
    changed.wait_for(lock, qel::testing::kHangGuard, [&] { return !samples.empty(); });
    first_count = samples.size();
  }
  const std::size_t sent = SendOutbound(1000);
  {
    std::unique_lock<std::mutex> lock(mutex);
    // Waiting for two more samples than the first count makes sure at least one read comes after
    // the packet was taken off the device.
    changed.wait_for(lock, qel::testing::kHangGuard,
                     [&] { return samples.size() > first_count + 1; });
  }
  monitor.Stop();
  ASSERT_GE(samples.size(), 2u);
  uint64_t uploaded = 0;
  // Sample 0 is skipped because a first read has no speed, so only later samples carry the sent
  // bytes.
  for (std::size_t i = 1; i < samples.size(); ++i) uploaded += samples[i][0];
  EXPECT_EQ(uploaded, sent);
  EXPECT_EQ(samples.back()[2] - samples.front()[2], sent);
}

}  // namespace
}  // namespace tarn
