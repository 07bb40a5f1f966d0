#pragma once
// Loopback addresses that fail in the two ways a dead backend fails.

#include <string>

namespace qel::testing {

// A port that refuses every connection: the socket is bound, so no one else
// takes the port while the object lives, but never listens.
class RefusedPort {
public:
    RefusedPort();
    ~RefusedPort();
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;
    int port() const { return port_; }
    std::string url(const std::string& prefix = "") const;

private:
    int port_;
    int fd_;
};

// A host that takes connections into its backlog and never answers: a
// request to it waits until the client gives up.
class SilentHost {
public:
    SilentHost();
    ~SilentHost();
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;
    int port() const { return port_; }
    std::string url(const std::string& prefix = "") const;

private:
    int port_;
    int fd_;
};

// A host whose connections are never made, as behind a route that drops
// every packet: it listens with a backlog of one that a connection of its
// own fills, so the kernel drops every further connection request unanswered.
class UnacceptingHost {
public:
    UnacceptingHost();
    ~UnacceptingHost();
    UnacceptingHost(const UnacceptingHost&) = delete;
    UnacceptingHost& operator=(const UnacceptingHost&) = delete;
    int port() const { return port_; }
    std::string url(const std::string& prefix = "") const;

private:
    int port_;
    int fd_;
    int filler_;
};

}  // namespace qel::testing
