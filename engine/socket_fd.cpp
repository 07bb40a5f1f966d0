/*
 * Socket helpers for a non-blocking connect: start it, wait elsewhere for writability, then read
 * SO_ERROR.
 */
#include "engine/socket_fd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <mutex>

namespace tarn {

void IgnoreSigpipeOnce() {
  static std::once_flag once;
  // call_once installs the handler once, even when first calls race.
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

bool StartConnect(const SocketFd& socket, const void* address, unsigned length) {
  const int flags = fcntl(socket.get(), F_GETFL);
  // O_NONBLOCK makes connect return EINPROGRESS instead of blocking.
  if (flags < 0 || fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) != 0) return false;
  if (connect(socket.get(), static_cast<const sockaddr*>(address), length) == 0) return true;
  return errno == EINPROGRESS;
}

int PendingSocketError(const SocketFd& socket) {
  int error = 0;
  socklen_t length = sizeof error;
  // -1 cannot be confused with an errno value, which is always positive.
  if (getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return -1;
  return error;
}

}  // namespace tarn
