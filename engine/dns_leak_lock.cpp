#include "engine/dns_leak_lock.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/network_control.h"
#include "engine/os/links.h"
#include "engine/os/private_files.h"
#include "engine/os/resolver_links.h"

namespace tarn {
namespace {

using nlohmann::json;

constexpr std::array<const char*, 2> kPolicyValues = {"DisableSmartNameResolution",
                                                     "DisableParallelAandAAAA"};
constexpr uint32_t kLocked = 1;

void LockLog(LogBuffer* log, const std::string& message) {
  if (log) log->Add("plugin", message);
}

constexpr char kNotTaken[] = "dns-leak: systemd-resolved did not take the tunnel link's DNS settings: ";

// The place a write failed in, and why, from errno as the failed write left
// it (cleared before it).
std::string WhyNotWritten(const std::filesystem::path& where) {
  return ": " + where.string() + ": " + (errno != 0 ? std::strerror(errno) : "cause unknown");
}

json ToJson(const std::optional<os::RegistryValue>& value) {
  if (!value) return nullptr;
  if (const auto* text = std::get_if<std::string>(&*value)) return {{"string", *text}};
  return {{"dword", std::get<uint32_t>(*value)}};
}

// False when the value is neither absent (null) nor one of the two types.
bool FromJson(const json& value, std::optional<os::RegistryValue>& out) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  if (!value.is_object() || value.size() != 1) return false;
  if (const auto text = value.find("string"); text != value.end() && text->is_string()) {
    out = os::RegistryValue(text->get<std::string>());
    return true;
  }
  if (const auto dword = value.find("dword");
      dword != value.end() && dword->is_number_unsigned() && dword->get<uint64_t>() <= 0xffffffffULL) {
    out = os::RegistryValue(static_cast<uint32_t>(dword->get<uint64_t>()));
    return true;
  }
  return false;
}

// The tunnel link's settings are reverted while it is ours or gone (then
// resolved has dropped them already); a link that now has another name
// belongs to somebody else.
bool LinkIsOursOrGone(uint32_t link) {
  for (const auto& info : os::ListLinks()) {
    if (info.index == link) return info.name == kTunnelAdapterName;
  }
  return true;
}

}  // namespace

struct DnsLeakLock::Memory {
  std::array<std::optional<os::RegistryValue>, kPolicyValues.size()> policy;
  uint32_t link = 0;  // 0: no link was locked
};

DnsLeakLock::DnsLeakLock(os::Registry registry, std::filesystem::path memory)
    : registry_(std::move(registry)), memory_(std::move(memory)) {}

bool DnsLeakLock::Set(bool on, LogBuffer* log) const { return on ? Lock(log) : Release(log); }

std::optional<DnsLeakLock::Memory> DnsLeakLock::Recall(std::optional<std::string>& damage) const {
  damage.reset();
  const os::OpenedFolder root = os::OpenTrustedPath(memory_.parent_path());
  if (!root.folder.ok()) {
    // No folder, no memory; one that others could change holds none to trust.
    std::error_code error;
    if (std::filesystem::is_directory(memory_.parent_path(), error)) damage = "cannot be reached: " + root.fault;
    return std::nullopt;
  }
  const std::string name = memory_.filename().string();
  // Something that is there but is no file of ours is no memory to trust.
  if (const auto foreign = root.folder.ForeignEntryAt(name)) {
    damage = memory_.string() + " is " + *foreign;
    return std::nullopt;
  }
  const auto text = root.folder.ReadFile(name);
  if (!text) return std::nullopt;
  const json stored = json::parse(*text, nullptr, false);
  damage = "does not parse";
  if (!stored.is_object()) return std::nullopt;
  const auto policy = stored.find("policy");
  const auto link = stored.find("link");
  if (policy == stored.end() || !policy->is_object() || link == stored.end() ||
      !link->is_number_unsigned() || link->get<uint64_t>() > 0xffffffffULL)
    return std::nullopt;
  Memory memory;
  memory.link = static_cast<uint32_t>(link->get<uint64_t>());
  for (std::size_t i = 0; i < kPolicyValues.size(); ++i) {
    const auto value = policy->find(kPolicyValues[i]);
    if (value == policy->end() || !FromJson(*value, memory.policy[i])) return std::nullopt;
  }
  damage.reset();
  return memory;
}

bool DnsLeakLock::SetAside() const {
  const os::OpenedFolder root = os::OpenTrustedPath(memory_.parent_path());
  const std::string name = memory_.filename().string();
  return root.folder.ok() && root.folder.Rename(name, name + kDamagedSuffix);
}

std::optional<DnsLeakLock::Memory> DnsLeakLock::Remember(uint32_t link, LogBuffer* log) const {
  std::optional<std::string> damage;
  auto memory = Recall(damage);
  const bool damaged = damage.has_value();
  // Refusing to lock would leave every later connect unprotected until
  // somebody removes the file by hand: the damage is kept for a person to
  // look at, and the lock starts afresh.
  if (damaged) {
    if (!SetAside()) {
      LockLog(log, "dns-leak: cannot keep the earlier policy: its memory " + *damage + " and cannot be set aside");
      return std::nullopt;
    }
    LockLog(log, "dns-leak: the earlier policy cannot be restored: its memory " + *damage + " (kept as " +
                 memory_.filename().string() + kDamagedSuffix + ")");
  }
  // A memory that is already there holds the values from before an earlier
  // lock that was never released: the values now are the engine's own.
  if (memory) return memory;
  memory.emplace();
  memory->link = link;
  for (std::size_t i = 0; i < kPolicyValues.size(); ++i) {
    auto& earlier = memory->policy[i];
    earlier = registry_.Read(os::Hive::kLocalMachine, kDnsPolicyKey, kPolicyValues[i]);
    // The damaged memory stood for a lock that was never released: a
    // value that reads as the lock's own is taken for it, so that the
    // release deletes it rather than keeping it for good.
    if (damaged && earlier == os::RegistryValue(kLocked)) earlier.reset();
  }
  const os::OpenedFolder root = os::OpenTrustedPath(memory_.parent_path(), 0755);
  if (!root.folder.ok()) {
    LockLog(log, "dns-leak: cannot keep the earlier policy: " + root.fault);
    return std::nullopt;
  }
  // On disk before the policy changes: after a crash of the machine it is
  // what puts the earlier policy back.
  errno = 0;
  if (!Store(*memory, os::Durability::kOnDisk)) {
    LockLog(log, "dns-leak: cannot keep the earlier policy" + WhyNotWritten(memory_.parent_path()));
    return std::nullopt;
  }
  return memory;
}

bool DnsLeakLock::Store(const Memory& memory, os::Durability durability) const {
  json stored{{"link", memory.link}, {"policy", json::object()}};
  for (std::size_t i = 0; i < kPolicyValues.size(); ++i)
    stored["policy"][kPolicyValues[i]] = ToJson(memory.policy[i]);
  return os::WritePrivateFile(memory_, stored.dump(), durability);
}

void DnsLeakLock::Prepare(LogBuffer* log) const { Remember(0, log); }

bool DnsLeakLock::Lock(LogBuffer* log) const {
  const auto link = static_cast<uint32_t>(FindAdapterLuid(kTunnelAdapterName));
  auto memory = Remember(link, log);
  if (!memory) return false;
  // The earlier policy is on disk already. The link's settings do not
  // outlive the machine (the resolver starts afresh), so only the policy
  // must survive the replacement: either memory serves after a crash.
  if (memory->link != link) {
    memory->link = link;
    errno = 0;
    if (!Store(*memory, os::Durability::kReplacing)) {
      LockLog(log, "dns-leak: cannot keep the earlier policy" + WhyNotWritten(memory_));
      return false;
    }
  }

  std::vector<os::Registry::Change> locked_values;
  for (const char* name : kPolicyValues) locked_values.emplace_back(name, kLocked);
  // No wait for the disk: after a crash of the machine the memory puts the
  // earlier policy back, whatever the key holds by then. The release does
  // wait, since its memory goes once the earlier policy is back.
  std::string fault;
  const bool locked =
      registry_.Update(os::Hive::kLocalMachine, kDnsPolicyKey, locked_values, os::Registry::Flush::kLater, &fault);
  if (!locked) LockLog(log, "dns-leak: open policy key failed: " + fault);
  auto connection = os::ResolverLinks::Connect();
  if (const auto* failure = std::get_if<os::ResolverLinks::Failure>(&connection)) {
    LockLog(log, failure->kind == os::ResolverLinks::Failure::Kind::kNotRunning
                     ? "dns-leak: systemd-resolved is not running: the lock has no effect on this system"
                     : kNotTaken + failure->Describe());
    return false;
  }
  if (memory->link == 0) {
    LockLog(log, std::string(kNotTaken) + "no tunnel link");
    return false;
  }
  const auto& resolver = std::get<std::unique_ptr<os::ResolverLinks>>(connection);
  if (const auto refusal = resolver->RouteAllLookups(memory->link, {kTunnelDnsServer})) {
    LockLog(log, kNotTaken + refusal->failure.Describe());
    if (refusal->undo)
      LockLog(log, "dns-leak: systemd-resolved did not undo the half-set lock, the tunnel link keeps part of it: " +
                       refusal->undo->Describe());
    return false;
  }
  if (locked) LockLog(log, "dns-leak: locked to tunnel DNS");
  return true;
}

bool DnsLeakLock::RestorePolicy(const Memory& memory, std::string& fault) const {
  std::vector<os::Registry::Change> earlier;
  for (std::size_t i = 0; i < kPolicyValues.size(); ++i) earlier.emplace_back(kPolicyValues[i], memory.policy[i]);
  return registry_.Update(os::Hive::kLocalMachine, kDnsPolicyKey, earlier, os::Registry::Flush::kBeforeReturn, &fault);
}

bool DnsLeakLock::Release(LogBuffer* log) const {
  std::optional<std::string> damage;
  const auto memory = Recall(damage);
  // Everything stays as it is for a later release to try again.
  if (damage) {
    LockLog(log, "dns-leak: restore failed: the memory of the earlier policy " + *damage);
    return false;
  }
  // Without a memory the engine holds no lock and changed nothing.
  if (!memory) {
    LockLog(log, "dns-leak: restored");
    return true;
  }
  if (memory->link != 0 && LinkIsOursOrGone(memory->link)) {
    // A resolver that does not run holds nothing to revert; one that did
    // not answer may hold the lock still, so the memory waits for a later
    // release.
    auto connection = os::ResolverLinks::Connect();
    std::optional<os::ResolverLinks::Failure> failure;
    if (auto* absent = std::get_if<os::ResolverLinks::Failure>(&connection)) {
      failure = std::move(*absent);
    } else {
      failure = std::get<std::unique_ptr<os::ResolverLinks>>(connection)->Revert(memory->link);
    }
    if (failure && failure->kind != os::ResolverLinks::Failure::Kind::kNotRunning) {
      LockLog(log, "dns-leak: restore failed: systemd-resolved did not revert the tunnel link: " + failure->Describe());
      return false;
    }
  }
  std::string fault;
  if (!RestorePolicy(*memory, fault)) {
    LockLog(log, "dns-leak: open policy key failed: " + fault);
    return false;
  }
  if (!os::RemovePrivateFile(memory_)) {
    LockLog(log, "dns-leak: restore failed: the memory of the earlier policy cannot be removed");
    return false;
  }
  LockLog(log, "dns-leak: restored");
  return true;
}

namespace {

DnsLeakLock EngineLock() {
  const os::Registry registry = os::Registry::FromEnvironment();
  return DnsLeakLock(registry, registry.root() / kDnsLockMemoryFile);
}

}  // namespace

bool SetDnsLeakLock(bool on, LogBuffer* log) { return EngineLock().Set(on, log); }

void PrepareDnsLeakLock(LogBuffer* log) { EngineLock().Prepare(log); }

}  // namespace tarn
