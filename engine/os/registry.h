// The registry stand-in: keys with typed values kept in files under one
// root folder. Writes replace a key's file atomically.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tarn::os {

enum class Hive { kLocalMachine, kCurrentUser };

// REG_SZ and REG_DWORD: the only types this system reads or writes.
using RegistryValue = std::variant<std::string, uint32_t>;

class Registry {
 public:
  // The root comes from QEL_REGISTRY_ROOT, else kDefaultRoot.
  static constexpr char kDefaultRoot[] = "/var/lib/qel/registry";
  static Registry FromEnvironment();

  explicit Registry(std::filesystem::path root) : root_(std::move(root)) {}

  // Key paths use backslashes ("SOFTWARE\\Microsoft\\Cryptography"); a
  // path with an empty, "." or ".." component is refused.
  std::optional<RegistryValue> Read(Hive hive, const std::string& key,
                                    const std::string& name) const;
  std::optional<uint32_t> ReadDword(Hive hive, const std::string& key,
                                    const std::string& name) const;
  // Only a value of the string type; a DWORD gives no value.
  std::optional<std::string> ReadString(Hive hive, const std::string& key,
                                        const std::string& name) const;
  bool Write(Hive hive, const std::string& key, const std::string& name,
             const RegistryValue& value) const;
  // True when the value is gone afterwards (also when it never existed).
  bool Delete(Hive hive, const std::string& key, const std::string& name) const;

  // Each named value set to the one given, or deleted where none is given,
  // in one replacement of the key: all of them change or none does. True
  // when they all hold afterwards. kLater leaves the key to the system,
  // which writes it out in its own time: for a change that something kept
  // on disk puts right after a crash of the machine, whatever the key then
  // holds (a key torn by the crash reads as empty).
  using Change = std::pair<std::string, std::optional<RegistryValue>>;
  // The folders of the root and of the key are reached without following a
  // link and must be such that only root and the effective user can change
  // them; on a failure `fault`, when given, names the path and the cause.
  enum class Flush { kBeforeReturn, kLater };
  bool Update(Hive hive, const std::string& key, const std::vector<Change>& changes,
              Flush flush = Flush::kBeforeReturn, std::string* fault = nullptr) const;

  const std::filesystem::path& root() const { return root_; }

 private:
  // The hive's folder and the key's components; none for a path that is
  // no key.
  static std::optional<std::vector<std::string>> KeyComponents(Hive hive, const std::string& key);
  std::filesystem::path root_;
};

}  // namespace tarn::os
