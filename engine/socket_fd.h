// A socket descriptor closed with its owner.
#pragma once

#include <unistd.h>

namespace tarn {

class SocketFd {
 public:
  explicit SocketFd(int fd = -1) : fd_(fd) {}
  SocketFd(SocketFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  SocketFd& operator=(SocketFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  SocketFd(const SocketFd&) = delete;
  SocketFd& operator=(const SocketFd&) = delete;
  ~SocketFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Ignores SIGPIPE once for the process: a peer that goes away must not end it.
void IgnoreSigpipeOnce();

// Starts a non-blocking connect; true when it completed or is in progress.
bool StartConnect(const SocketFd& socket, const void* address, unsigned length);

// The pending error of a socket whose connect has finished; -1 when unreadable.
int PendingSocketError(const SocketFd& socket);

}  // namespace tarn
