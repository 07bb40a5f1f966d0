#include "engine/dns_leak_lock.h"

#include <nlohmann/json.hpp>

#include "engine/os/private_files.h"
#include "engine/state_dir.h"

namespace tarn {
namespace {

using nlohmann::json;

constexpr const char* kPolicyValues[] = {"DisableSmartNameResolution", "DisableParallelAandAAAA"};
constexpr uint32_t kLocked = 1;

void Log(LogBuffer* log, const char* message) {
  if (log) log->Add("plugin", message);
}

json ToJson(const std::optional<os::RegistryValue>& value) {
  if (!value) return nullptr;
  if (const auto* text = std::get_if<std::string>(&*value)) return {{"string", *text}};
  return {{"dword", std::get<uint32_t>(*value)}};
}

std::optional<os::RegistryValue> FromJson(const json& value) {
  if (value.contains("string") && value["string"].is_string())
    return os::RegistryValue(value["string"].get<std::string>());
  if (value.contains("dword") && value["dword"].is_number_unsigned())
    return os::RegistryValue(value["dword"].get<uint32_t>());
  return std::nullopt;
}

}  // namespace

DnsLeakLock::DnsLeakLock(os::Registry registry, std::optional<std::filesystem::path> memory)
    : registry_(std::move(registry)), memory_(std::move(memory)) {}

void DnsLeakLock::Set(bool on, LogBuffer* log) const {
  if (!memory_ || (on && !Remember())) {
    Log(log, "dns-leak: cannot keep the earlier policy");
    return;
  }
  if (!(on ? Lock() : Release())) {
    Log(log, "dns-leak: open policy key failed");
    return;
  }
  Log(log, on ? "dns-leak: locked to tunnel DNS" : "dns-leak: restored");
}

bool DnsLeakLock::Remember() const {
  // A memory that is already there holds the values from before an earlier
  // lock that was never released: the values now are the engine's own.
  if (os::ReadPrivateFile(*memory_)) return true;
  json before = json::object();
  for (const char* name : kPolicyValues) {
    before[name] = ToJson(registry_.Read(os::Hive::kLocalMachine, kDnsPolicyKey, name));
  }
  return os::WritePrivateFile(*memory_, before.dump());
}

bool DnsLeakLock::Lock() const {
  bool ok = true;
  for (const char* name : kPolicyValues) {
    ok = registry_.Write(os::Hive::kLocalMachine, kDnsPolicyKey, name, kLocked) && ok;
  }
  return ok;
}

bool DnsLeakLock::Release() const {
  const auto memory = os::ReadPrivateFile(*memory_);
  // Without a memory the engine holds no lock and changed nothing.
  if (!memory) return true;
  const json before = json::parse(*memory, nullptr, false);
  if (before.is_object()) {
    for (const char* name : kPolicyValues) {
      const auto earlier = before.contains(name) ? FromJson(before[name]) : std::nullopt;
      const bool ok = earlier ? registry_.Write(os::Hive::kLocalMachine, kDnsPolicyKey, name, *earlier)
                              : registry_.Delete(os::Hive::kLocalMachine, kDnsPolicyKey, name);
      // The memory stays for the next release to try again.
      if (!ok) return false;
    }
  }
  return os::RemovePrivateFile(*memory_);
}

void SetDnsLeakLock(bool on, LogBuffer* log) {
  const auto state = StateDir();
  DnsLeakLock(os::Registry::FromEnvironment(),
              state ? std::optional(*state / kDnsLockMemoryFile) : std::nullopt)
      .Set(on, log);
}

}  // namespace tarn
