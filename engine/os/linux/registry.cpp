/*
 * Keeps registry-style keys as folders on disk: a hive folder under the root, one folder per
 * backslash-separated key component, and the key's named values in a JSON file inside. Read and
 * its typed wrappers open the folders without creating them, and return nothing on any failure.
 * Write and Delete go through Update, which creates missing folders, applies a batch of sets and
 * deletes to the loaded JSON, and rewrites the file only when something changed.
 */
#include "engine/os/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/os/private_files.h"
#include "engine/os/trust.h"

namespace tarn::os {
namespace {

using nlohmann::json;

const char* HiveFolder(Hive hive) {
  return hive == Hive::kLocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

constexpr char kValuesFile[] = "values.json";
constexpr mode_t kKeyMode = 0755;

// Each key is one file of JSON: {"name": {"type": "REG_SZ"|"REG_DWORD", "data": ...}}.
json LoadKey(const Folder& key) {
  // A missing file and text that is not a JSON object both read as an empty key. Parse runs
  // without exceptions, so bad text yields a discarded value that fails is_object.
  const auto text = key.ReadFile(kValuesFile);
  if (!text) return json::object();
  json values = json::parse(*text, nullptr, false);
  return values.is_object() ? values : json::object();
}

// The key's folder: the root reached through trusted folders, then the
// hive and each component of the key opened without following a link, each
// one that nobody else can change; made as they are missing when `create`.
OpenedFolder OpenKey(const std::filesystem::path& root, const std::vector<std::string>& components, bool create) {
  OpenedFolder at = OpenTrustedPath(root, create ? std::optional<mode_t>(kKeyMode) : std::nullopt);
  for (const std::string& name : components) {
    if (!at.folder.ok()) return at;
    const auto path = at.folder.path() / name;
    // EEXIST is accepted, so a folder made earlier is opened and checked just like a new one.
    if (create && mkdirat(at.folder.fd(), name.c_str(), kKeyMode) != 0 && errno != EEXIST)
      return {{}, path.string() + " cannot be made: " + std::strerror(errno)};
    // O_NOFOLLOW makes openat fail on a symbolic link instead of entering it.
    const int fd = openat(at.folder.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      // The entry is looked at without following links only to choose the message: a link, not a
      // folder, or the error text.
      struct stat entry {};
      const bool seen = fstatat(at.folder.fd(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
      return {{}, path.string() + (seen && S_ISLNK(entry.st_mode)  ? " is a link"
                                   : seen && !S_ISDIR(entry.st_mode) ? " is not a folder"
                                                                     : std::string(" cannot be opened: ") +
                                                                           std::strerror(errno))};
    }
    Folder next(fd, path);
    struct stat info {};
    if (fstat(fd, &info) != 0) return {{}, path.string() + " cannot be examined: " + std::strerror(errno)};
    // A reason from UntrustedBecause is appended to the component's path as the fault.
    if (const auto why = UntrustedBecause(info)) return {{}, path.string() + " " + *why};
    at.folder = std::move(next);
  }
  return at;
}

}  // namespace

// A set but empty QEL_REGISTRY_ROOT counts as unset.
Registry Registry::FromEnvironment() {
  const char* root = std::getenv("QEL_REGISTRY_ROOT");
  return Registry(root != nullptr && *root != '\0' ? root : kDefaultRoot);
}

// For example, a hive other than kLocalMachine with the key A\B gives HKEY_CURRENT_USER, A, B.
std::optional<std::vector<std::string>> Registry::KeyComponents(Hive hive, const std::string& key) {
  std::vector<std::string> components{HiveFolder(hive)};
  std::stringstream parts(key);
  std::string component;
  while (std::getline(parts, component, '\\')) {
    // A leading or doubled backslash yields an empty component. Empty components, dot names and
    // slashes are all refused, so a key cannot leave or alias its folder.
    if (component.empty() || component == "." || component == ".." || component.find('/') != std::string::npos)
      return std::nullopt;
    components.push_back(component);
  }
  // An empty key string yields only the hive folder, which is not a key.
  if (components.size() == 1) return std::nullopt;
  return components;
}

std::optional<RegistryValue> Registry::Read(Hive hive, const std::string& key,
                                            const std::string& name) const {
  const auto components = KeyComponents(hive, key);
  if (!components) return std::nullopt;
  // Without create, an absent key is a failed open and reads as absent, leaving the disk
  // untouched.
  const OpenedFolder folder = OpenKey(root_, *components, false);
  if (!folder.folder.ok()) return std::nullopt;
  const json values = LoadKey(folder.folder);
  const auto found = values.find(name);
  if (found == values.end() || !found->is_object()) return std::nullopt;
  const auto type = found->find("type");
  const auto data = found->find("data");
  if (type == found->end() || data == found->end()) return std::nullopt;
  if (*type == "REG_SZ" && data->is_string()) return RegistryValue(data->get<std::string>());
  // REG_DWORD data must be a non-negative integer of at most 32 bits, so 4294967296 or -1 reads as
  // absent.
  if (*type == "REG_DWORD" && data->is_number_unsigned() && data->get<uint64_t>() <= 0xffffffffULL)
    return RegistryValue(static_cast<uint32_t>(data->get<uint64_t>()));
  return std::nullopt;
}

std::optional<uint32_t> Registry::ReadDword(Hive hive, const std::string& key,
                                            const std::string& name) const {
  const auto value = Read(hive, key, name);
  if (!value || !std::holds_alternative<uint32_t>(*value)) return std::nullopt;
  return std::get<uint32_t>(*value);
}

std::optional<std::string> Registry::ReadString(Hive hive, const std::string& key,
                                                const std::string& name) const {
  const auto value = Read(hive, key, name);
  if (!value || !std::holds_alternative<std::string>(*value)) return std::nullopt;
  return std::get<std::string>(*value);
}

bool Registry::Write(Hive hive, const std::string& key, const std::string& name,
                     const RegistryValue& value) const {
  return Update(hive, key, {{name, value}});
}

bool Registry::Delete(Hive hive, const std::string& key, const std::string& name) const {
  return Update(hive, key, {{name, std::nullopt}});
}

bool Registry::Update(Hive hive, const std::string& key, const std::vector<Change>& changes, Flush flush,
                      std::string* fault) const {
  const auto failed = [fault](std::string why) {
    if (fault) *fault = std::move(why);
    return false;
  };
  const auto components = KeyComponents(hive, key);
  if (!components) return failed("\"" + key + "\" is no key path");
  // Unlike Read, this creates the key's folders even when every change is the delete of an absent
  // name.
  OpenedFolder folder = OpenKey(root_, *components, true);
  if (!folder.folder.ok()) return failed(std::move(folder.fault));
  json values = LoadKey(folder.folder);
  bool changed = false;
  for (const auto& [name, value] : changes) {
    if (!value) {
      changed = values.erase(name) != 0 || changed;
      continue;
    }
    json stored;
    if (const auto* text = std::get_if<std::string>(&*value)) {
      stored = {{"type", "REG_SZ"}, {"data", *text}};
    } else {
      stored = {{"type", "REG_DWORD"}, {"data", std::get<uint32_t>(*value)}};
    }
    // A set equal to the stored entry is no change: writing REG_DWORD 5 over a stored REG_DWORD 5
    // leaves changed false and skips the write.
    changed = changed || !values.contains(name) || values[name] != stored;
    values[name] = std::move(stored);
  }
  // Nothing to change is not worth a write to the disk.
  if (!changed ||
      folder.folder.WriteFile(kValuesFile, values.dump(2), 0644,
                              flush == Flush::kLater ? Durability::kCached : Durability::kOnDisk))
    return true;
  // Reached only when a write was needed and it failed. kLater asked for a cached write; any other
  // flush asked for one on disk.
  return failed((folder.folder.path() / kValuesFile).string() + " cannot be written");
}

}  // namespace tarn::os
