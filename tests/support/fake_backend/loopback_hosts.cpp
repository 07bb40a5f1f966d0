#include "fake_backend/loopback_hosts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace qel::testing {
namespace {

// A TCP socket bound to 127.0.0.1 on a port the kernel picks.
int bindLoopback(int* port) {
    // SOCK_CLOEXEC keeps this descriptor out of any process the test later starts.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("loopback host: socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port field is left at 0, so bind takes any free port and getsockname reads back the one
    // chosen.
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("loopback host: bind failed");
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

std::string loopbackUrl(int port, const std::string& prefix) {
    return "http://127.0.0.1:" + std::to_string(port) + prefix;
}

}  // namespace

// port_ is declared before fd_, so it is set to 0 first and then filled by bindLoopback.
RefusedPort::RefusedPort() : port_(0), fd_(bindLoopback(&port_)) {}
RefusedPort::~RefusedPort() { ::close(fd_); }
std::string RefusedPort::url(const std::string& prefix) const { return loopbackUrl(port_, prefix); }

SilentHost::SilentHost() : port_(0), fd_(bindLoopback(&port_)) {
    if (::listen(fd_, 64) != 0) {
        ::close(fd_);
        throw std::runtime_error("silent host: listen failed");
    }
}
SilentHost::~SilentHost() { ::close(fd_); }
std::string SilentHost::url(const std::string& prefix) const { return loopbackUrl(port_, prefix); }

UnacceptingHost::UnacceptingHost() : port_(0), fd_(bindLoopback(&port_)), filler_(-1) {
    // A backlog of 0 holds one connection; while it waits to be accepted
    // the queue is full.
    if (::listen(fd_, 0) != 0) {
        ::close(fd_);
        throw std::runtime_error("unaccepting host: listen failed");
    }
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    // Polling with no timeout returns once the filler's connection shows as pending, so the queue
    // is full before the constructor returns.
    pollfd queued{fd_, POLLIN, 0};
    if (filler_ < 0 || ::connect(filler_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::poll(&queued, 1, -1) != 1) {
        if (filler_ >= 0) ::close(filler_);
        ::close(fd_);
        throw std::runtime_error("unaccepting host: cannot fill the backlog");
    }
}
UnacceptingHost::~UnacceptingHost() {
    ::close(filler_);
    ::close(fd_);
}
std::string UnacceptingHost::url(const std::string& prefix) const { return loopbackUrl(port_, prefix); }

}  // namespace qel::testing
