/*
 * Resolves a URL's host to IPv4 stream addresses and tries a non-blocking TCP connect to each in
 * turn. It is bound to the egress interface when that has an index. It returns true on the first
 * connect that completes within the timeout. Each address gets the full timeout, so with three
 * addresses and 3000 ms the worst case is about 9 s.
 */
#include "engine/outside_tunnel_probe.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "engine/network_control.h"
#include "engine/socket_fd.h"
#include "engine/url_parts.h"

namespace tarn {
namespace {

bool ConnectsWithin(const addrinfo& address, uint32_t interface_index, int timeout_ms) {
  // SOCK_CLOEXEC keeps the probe socket out of processes started later.
  SocketFd socket(::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol));
  if (!socket.valid()) return false;
  // An index of 0 leaves the socket unbound.
  if (interface_index != 0) {
    // Failure is not fatal: the connect then follows the routing table.
    const int index = static_cast<int>(interface_index);
    setsockopt(socket.get(), SOL_SOCKET, SO_BINDTOIFINDEX, &index, sizeof index);
  }
  if (!StartConnect(socket, address.ai_addr, address.ai_addrlen)) return false;
  pollfd writable{socket.get(), POLLOUT, 0};
  int ready;
  // A retry after EINTR starts the full timeout again.
  do {
    ready = poll(&writable, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  // Writable only means the connect finished; SO_ERROR tells success from refusal, and an
  // unreadable error (-1) also fails.
  return ready == 1 && (writable.revents & POLLOUT) && PendingSocketError(socket) == 0;
}

}  // namespace

bool ReachableOutsideTunnel(const std::string& url, const std::string& egress_name,
                            int32_t timeout_ms) {
  IgnoreSigpipeOnce();
  const auto parts = SplitUrl(url);
  if (!parts) return false;
  addrinfo hints{};
  // Only IPv4 addresses are tried; a host with only IPv6 addresses gives false.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  if (getaddrinfo(parts->host.c_str(), std::to_string(parts->port).c_str(), &hints, &answer) != 0 ||
      !answer) {
    return false;
  }
  // Frees the address list on every return below.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(answer, &freeaddrinfo);
  const uint32_t interface_index = FindIfIndexByName(egress_name);
  for (const addrinfo* entry = answer; entry; entry = entry->ai_next) {
    // A negative timeout such as -5 becomes 0, so poll only checks without waiting and only an
    // already finished connect succeeds.
    if (ConnectsWithin(*entry, interface_index, std::max(timeout_ms, 0))) return true;
  }
  return false;
}

}  // namespace tarn
