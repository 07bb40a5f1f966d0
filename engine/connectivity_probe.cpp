/*
 * Starts a non-blocking TCP connect to every target at once and answers true as soon as any one
 * completes with no pending socket error. RunProbe polls the open sockets together with a
 * descriptor that stop makes readable, until options.limit has passed since start.
 * ConnectivityProbe times that run and logs the outcome.
 */
#include "engine/connectivity_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "engine/socket_fd.h"
#include "engine/stop_wait.h"

namespace tarn {
namespace {

using Clock = std::chrono::steady_clock;

SocketFd StartProbe(const ProbeTarget& target) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(target.port);
  // Only a dotted IPv4 literal gives 1; a hostname or bad text makes an invalid socket, which the
  // caller skips.
  if (inet_pton(AF_INET, target.address.c_str(), &address.sin_addr) != 1) return SocketFd();
  SocketFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!socket.valid() || !StartConnect(socket, &address, sizeof address)) return SocketFd();
  return socket;
}

bool RunProbe(const std::stop_token& stop, const ConnectivityProbeOptions& options,
              Clock::time_point start) {
  const StopFd stopped(stop);
  std::vector<SocketFd> pending;
  for (const auto& target : options.targets) {
    if (SocketFd socket = StartProbe(target); socket.valid()) pending.push_back(std::move(socket));
  }
  // When no target could start, the loop never runs and the probe fails at once, without waiting.
  while (!pending.empty()) {
    if (Clock::now() >= start + options.limit || stop.stop_requested()) return false;
    std::vector<pollfd> waits;
    for (const auto& socket : pending) waits.push_back({socket.get(), POLLOUT, 0});
    // Last, so that the sockets keep the indices of `pending`.
    waits.push_back({stopped.get(), POLLIN, 0});
    // Each poll lasts at most pass (200 ms by default), so the limit can be overrun by up to one
    // pass.
    const int ready = poll(waits.data(), waits.size(), static_cast<int>(options.pass.count()));
    // A timeout, a poll error or a stop goes back to the check above, which ends the probe on
    // limit or stop.
    if (ready <= 0 || waits.back().revents != 0) continue;
    std::vector<SocketFd> still_pending;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      // A socket that signalled with an error pending, such as a refused connect, is dropped here.
      if (waits[i].revents == 0) {
        still_pending.push_back(std::move(pending[i]));
      } else if ((waits[i].revents & POLLOUT) && PendingSocketError(pending[i]) == 0) {
        return true;
      }
    }
    pending = std::move(still_pending);
  }
  return false;
}

}  // namespace

bool ConnectivityProbe(LogBuffer* log, const std::stop_token& stop,
                       const ConnectivityProbeOptions& options) {
  IgnoreSigpipeOnce();
  const auto start = Clock::now();
  const bool ok = RunProbe(stop, options, start);
  if (log) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    log->Add("plugin", std::string("connectivity probe: ") + (ok ? "ok" : "FAILED") + " in " +
                           std::to_string(elapsed.count()) + "ms");
  }
  return ok;
}

}  // namespace tarn
