// systemd-resolved from Debian's package, unpacked into the build tree by
// .ci/setup and never installed (its installation takes over the machine's
// /etc/resolv.conf), run on a system bus of the test's own inside the
// private network and mount namespaces that the test program entered: a
// /run of its own holds the bus socket and the resolver's files, /etc/passwd
// and /etc/group gain the resolver's user, /etc/resolv.conf names its stub.
// The machine's own bus, resolver and files are never touched. Both daemons
// end with the object, and with the test process.
//
// Beside it, small DNS servers that count the queries they get, and a
// lookup through the resolver's stub, as a program of the machine asks.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace qel::testing {

class RealResolved {
 public:
  // The unpacked package; empty when .ci/setup has not put it there.
  static std::filesystem::path Package();

  // `folder` holds the daemons' configuration and the resolver's log.
  explicit RealResolved(const std::filesystem::path& folder);
  RealResolved(const RealResolved&) = delete;
  RealResolved& operator=(const RealResolved&) = delete;
  ~RealResolved();

  // Empty once both daemons run and the resolver owns its name; else why not.
  const std::string& failure() const { return failure_; }
  // The bus daemon's process, for a test that stalls the bus.
  pid_t bus_daemon() const { return bus_; }

  // As the machine's network manager would: `link`'s DNS server.
  bool SetLinkDns(int link, const std::string& server);
  // What the resolver holds, as text: its DNS servers and domains, each with
  // its link.
  std::string Settings();
  // Waits until the resolver has (`wanted`) or no longer has a DNS scope on
  // `link`, that is, sends or no longer sends lookups through it: it learns
  // of links and addresses a little after the kernel. False when that did
  // not come within a generous bound.
  bool WaitForDnsScope(int link, bool wanted);

 private:
  bool Prepare(const std::filesystem::path& folder);
  bool WaitForName();

  std::filesystem::path log_;
  pid_t bus_ = -1;
  pid_t resolved_ = -1;
  std::string failure_;
};

// A DNS server on UDP port 53 of `address` that answers every question for
// an A record with `answer`, counting the queries.
class CountingDnsServer {
 public:
  CountingDnsServer(const std::string& address, const std::string& answer);
  CountingDnsServer(const CountingDnsServer&) = delete;
  CountingDnsServer& operator=(const CountingDnsServer&) = delete;
  ~CountingDnsServer();
  bool ok() const { return socket_ >= 0; }
  int queries() const { return queries_; }

 private:
  void Serve();

  int socket_ = -1;
  int wake_ = -1;
  unsigned char answer_[4] = {};
  std::atomic<int> queries_{0};
  std::thread thread_;
};

// The A record for `name` through the resolver's stub at 127.0.0.53, as
// text; "" when the answer holds none, "no answer" when none came.
std::string LookUpThroughStub(const std::string& name);

}  // namespace qel::testing
