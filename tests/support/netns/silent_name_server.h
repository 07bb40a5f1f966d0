// A name server that takes every query and answers none: a lookup sent to
// it waits for as long as the resolver keeps trying. Make it the process's
// name server with UseNameServer(kAddress).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qel::testing {

class SilentNameServer {
 public:
  static constexpr const char* kAddress = "127.0.0.53";

  SilentNameServer() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    inet_pton(AF_INET, kAddress, &address.sin_addr);
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~SilentNameServer() {
    if (fd_ >= 0) close(fd_);
  }
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;

  bool ok() const { return ok_; }
  // A query has come (and is left unread).
  bool asked() const {
    pollfd waiting{fd_, POLLIN, 0};
    return poll(&waiting, 1, 0) == 1;
  }

 private:
  int fd_;
  bool ok_ = false;
};

}  // namespace qel::testing
