// The DNS-leak lock: while the tunnel is up every name lookup of the machine
// goes through the tunnel. The system resolver (systemd-resolved) is told to
// send lookups of every domain to the tunnel's DNS server over the tunnel
// link; the two DNS client policy values of the registry stand-in are set as
// well. Releasing reverts the link and puts back the values from before the
// lock. Those values and the link are kept in a memory file beside the
// registry's machine-wide keys, so a release after a crash of the engine
// (the next start's sweep) still finds them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/log_buffer.h"
#include "engine/os/private_files.h"
#include "engine/os/registry.h"

namespace tarn {

constexpr char kDnsPolicyKey[] = "SOFTWARE\\Policies\\Microsoft\\Windows NT\\DNSClient";
constexpr char kDnsLockMemoryFile[] = "dns-lock.json";
// A memory that does not parse is kept beside it under its name with this
// suffix when a new lock replaces it.
constexpr char kDamagedSuffix[] = ".damaged";

class DnsLeakLock {
 public:
  DnsLeakLock(os::Registry registry, std::filesystem::path memory);

  // On: locks lookups to the tunnel link "QEL"; true when resolved took
  // the link's settings. Off: releases whatever a lock left, also one of an
  // earlier process; true when all of it was put back. `log` may be null.
  bool Set(bool on, LogBuffer* log) const;
  // Remembers the policy now, on disk, as a lock would, but changes
  // nothing: the lock that follows then need not wait for the disk. A
  // release forgets it again.
  void Prepare(LogBuffer* log) const;

 private:
  struct Memory;
  // The memory of the policy before the lock: the one kept already, or the
  // policy now with `link`, kept on disk first. Nothing (logged) when none
  // can be kept.
  std::optional<Memory> Remember(uint32_t link, LogBuffer* log) const;
  bool Store(const Memory& memory, os::Durability durability) const;
  bool Lock(LogBuffer* log) const;
  bool Release(LogBuffer* log) const;
  // Nothing when there is no memory. `damage` then says, for the caller
  // to report, what stands there instead: a memory that does not parse, or
  // a link, a folder or another user's file at its name.
  std::optional<Memory> Recall(std::optional<std::string>& damage) const;
  bool RestorePolicy(const Memory& memory, std::string& fault) const;
  // Moves the memory out of the way, under its name with kDamagedSuffix.
  bool SetAside() const;

  os::Registry registry_;
  std::filesystem::path memory_;
};

// The lock on the registry stand-in named by the environment, remembered in
// its root.
bool SetDnsLeakLock(bool on, LogBuffer* log);
void PrepareDnsLeakLock(LogBuffer* log);

}  // namespace tarn
