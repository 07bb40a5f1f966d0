// The DNS-leak lock: while the tunnel is up, two DNS client policy values
// turn off name resolution over every interface at once and parallel A and
// AAAA queries. Releasing puts back what was there before the lock; the
// earlier values are kept in a file, so a release after a crash of the
// engine still finds them.
#pragma once

#include <filesystem>
#include <optional>

#include "engine/log_buffer.h"
#include "engine/os/registry.h"

namespace tarn {

constexpr char kDnsPolicyKey[] = "SOFTWARE\\Policies\\Microsoft\\Windows NT\\DNSClient";
constexpr char kDnsLockMemoryFile[] = "dns-lock.json";

class DnsLeakLock {
 public:
  // `memory` is where the values from before the lock are kept; without it
  // nothing is locked, since nothing could be put back.
  DnsLeakLock(os::Registry registry, std::optional<std::filesystem::path> memory);

  // `log` may be null.
  void Set(bool on, LogBuffer* log) const;

 private:
  bool Remember() const;
  bool Lock() const;
  bool Release() const;

  os::Registry registry_;
  std::optional<std::filesystem::path> memory_;
};

// The lock on the registry stand-in, remembered in the state folder.
void SetDnsLeakLock(bool on, LogBuffer* log);

}  // namespace tarn
