// The persisted addressing of the backend: the base URL override, the
// whitelist flag and the two mirror lists. Both backend clients share it
// through the preferences; only acceptable URLs (backend_url.h) go in or
// come out.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace qel {

class Preferences;

using MirrorList = std::vector<std::string>;

// The stored form of a list, read leniently: not JSON, not an array or
// none gives an empty list; elements that are not non-empty texts are
// skipped.
MirrorList decodeMirrorList(const std::optional<std::string>& text);
std::string encodeMirrorList(const MirrorList& list);
// A list in a backend reply: texts trimmed, empty ones dropped; anything
// but an array gives an empty list.
MirrorList parseUrlList(const nlohmann::ordered_json& value);

class BackendAddressStore {
 public:
  static constexpr const char* kBaseUrl = "master_server_url";
  static constexpr const char* kWhitelistMode = "mirror_whitelist_mode";
  static constexpr const char* kRegularMirrors = "mirror_urls_regular";
  static constexpr const char* kWhitelistMirrors = "mirror_urls_whitelist";

  explicit BackendAddressStore(Preferences& preferences);

  std::optional<std::string> baseUrl() const;
  // Throws std::invalid_argument for a URL that is not acceptable.
  void setBaseUrl(const std::string& url);
  // Removes the override and the whitelist flag.
  void clearBaseUrl();

  bool whitelistMode() const;
  // Only true is stored; false removes the key.
  void setWhitelistMode(bool on);

  MirrorList regularMirrors() const;
  MirrorList whitelistMirrors() const;

  struct Saved {
    std::size_t regular;
    std::size_t whitelist;
  };
  // Reads the "mirrors" block of a subscription reply and stores both lists
  // when either has an entry. None when nothing was stored.
  std::optional<Saved> saveMirrorsFrom(const nlohmann::ordered_json& reply);

 private:
  Preferences& preferences_;
};

}  // namespace qel
