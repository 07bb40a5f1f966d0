// Addresses for the probes inside the test's private namespace: a listener
// on every local address, addresses made local, and a sink that swallows
// packets without an answer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/netns/netns.h"

namespace tarn::testing {

// A TCP listener on 0.0.0.0:<port> that never accepts: the kernel completes
// connects to any local address by itself.
class Listener {
 public:
  explicit Listener(uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 64) == 0;
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() { close(fd_); }
  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }

 private:
  int fd_;
  bool ok_ = false;
  uint16_t port_ = 0;
};

// Makes `address` one of this namespace's own, on the loopback device.
inline bool MakeLocal(const std::string& address) {
  return qel::testing::Ip("addr add " + address + "/32 dev lo");
}

// A TUN device that nobody reads, with host routes into it: connects to
// those addresses wait for an answer that never comes.
class Sink {
 public:
  Sink() : tun_(std::make_unique<qel::testing::TunDevice>("sink0")) {
    ok_ = tun_->ok() && qel::testing::Ip("link set sink0 up");
  }
  bool Swallow(const std::string& address) {
    return ok_ && qel::testing::Ip("route add " + address + "/32 dev sink0");
  }
  bool Release(const std::string& address) {
    return qel::testing::Ip("route del " + address + "/32 dev sink0");
  }

 private:
  std::unique_ptr<qel::testing::TunDevice> tun_;
  bool ok_ = false;
};

}  // namespace tarn::testing
