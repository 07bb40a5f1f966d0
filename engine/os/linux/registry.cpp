#include "engine/os/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

namespace tarn::os {
namespace {

using nlohmann::json;

const char* HiveFolder(Hive hive) {
  return hive == Hive::kLocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// Each key is one file of JSON: {"name": {"type": "REG_SZ"|"REG_DWORD", "data": ...}}.
json LoadKey(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return json::object();
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  json values = json::parse(text, nullptr, false);
  return values.is_object() ? values : json::object();
}

bool StoreKey(const std::filesystem::path& file, const json& values, Registry::Flush flush) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) {
    // The caller names the cause.
    errno = error.value();
    return false;
  }
  const std::string text = values.dump(2);
  const std::filesystem::path temporary = file.string() + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                        0644);
  if (fd < 0) return false;
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  written = (flush == Registry::Flush::kLater || ::fsync(fd) == 0) && written;
  ::close(fd);
  if (!written || std::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

Registry Registry::FromEnvironment() {
  const char* root = std::getenv("QEL_REGISTRY_ROOT");
  return Registry(root != nullptr && *root != '\0' ? root : kDefaultRoot);
}

std::optional<std::filesystem::path> Registry::KeyFile(Hive hive, const std::string& key) const {
  std::filesystem::path path = root_ / HiveFolder(hive);
  std::stringstream components(key);
  std::string component;
  bool any = false;
  while (std::getline(components, component, '\\')) {
    if (component.empty() || component == "." || component == ".." ||
        component.find('/') != std::string::npos)
      return std::nullopt;
    path /= component;
    any = true;
  }
  if (!any) return std::nullopt;
  return path / "values.json";
}

std::optional<RegistryValue> Registry::Read(Hive hive, const std::string& key,
                                            const std::string& name) const {
  const auto file = KeyFile(hive, key);
  if (!file) return std::nullopt;
  const json values = LoadKey(*file);
  const auto found = values.find(name);
  if (found == values.end() || !found->is_object()) return std::nullopt;
  const auto type = found->find("type");
  const auto data = found->find("data");
  if (type == found->end() || data == found->end()) return std::nullopt;
  if (*type == "REG_SZ" && data->is_string()) return RegistryValue(data->get<std::string>());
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

bool Registry::Update(Hive hive, const std::string& key, const std::vector<Change>& changes,
                      Flush flush) const {
  const auto file = KeyFile(hive, key);
  if (!file) return false;
  json values = LoadKey(*file);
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
    changed = changed || !values.contains(name) || values[name] != stored;
    values[name] = std::move(stored);
  }
  // Nothing to change is not worth a write to the disk.
  return !changed || StoreKey(*file, values, flush);
}

}  // namespace tarn::os
