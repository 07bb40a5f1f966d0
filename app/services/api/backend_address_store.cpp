/*
 * Reads and writes the backend's addressing in the preferences, and passes every URL through
 * isAcceptableBackendUrl both when storing it and when reading it back. Stored mirror lists are
 * JSON arrays of texts and are decoded leniently. Lists from a backend reply are trimmed, filtered
 * and then stored together, replacing both lists at once.
 */
#include "app/services/api/backend_address_store.h"

#include <QDebug>

#include <algorithm>
#include <stdexcept>

#include "app/services/api/backend_url.h"
#include "app/services/storage/preferences.h"

namespace qel {
namespace {

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

// Mirrors get the user's tokens once switched to, so they meet the base
// URL's rule.
MirrorList acceptable(MirrorList list) {
  // remove_if moves the accepted URLs to the front in their order; the tail starting at refused
  // holds the URLs that are counted in the warning and then erased.
  const auto refused = std::remove_if(list.begin(), list.end(),
                                      [](const std::string& url) { return !isAcceptableBackendUrl(url); });
  if (refused != list.end())
    qWarning().noquote() << "[API] Refused" << (list.end() - refused)
                         << "mirror URL(s) that are not https or carry user-info";
  list.erase(refused, list.end());
  return list;
}

}  // namespace

MirrorList decodeMirrorList(const std::optional<std::string>& text) {
  if (!text || text->empty()) return {};
  // Parsing without exceptions gives a discarded value on malformed text, which is not an array,
  // so corrupt storage reads as an empty list.
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_array()) return {};
  MirrorList list;
  for (const auto& element : json)
    if (element.is_string() && !element.get_ref<const std::string&>().empty())
      list.push_back(element.get<std::string>());
  return list;
}

std::string encodeMirrorList(const MirrorList& list) { return nlohmann::json(list).dump(); }

MirrorList parseUrlList(const nlohmann::ordered_json& value) {
  if (!value.is_array()) return {};
  MirrorList list;
  for (const auto& element : value) {
    if (!element.is_string()) continue;
    std::string url = trimmed(element.get<std::string>());
    if (!url.empty()) list.push_back(std::move(url));
  }
  return list;
}

BackendAddressStore::BackendAddressStore(Preferences& preferences) : preferences_(preferences) {}

std::optional<std::string> BackendAddressStore::baseUrl() const {
  auto url = preferences_.getString(kBaseUrl);
  // A stored override that fails the rule, e.g. plain http to a public host, reads as no override
  // rather than being used.
  if (!url || url->empty() || !isAcceptableBackendUrl(*url)) return std::nullopt;
  return url;
}

void BackendAddressStore::setBaseUrl(const std::string& url) {
  if (!isAcceptableBackendUrl(url))
    throw std::invalid_argument("backend URL must be https without user-info");
  preferences_.setString(kBaseUrl, url);
}

void BackendAddressStore::clearBaseUrl() {
  preferences_.remove(kBaseUrl);
  preferences_.remove(kWhitelistMode);
}

bool BackendAddressStore::whitelistMode() const {
  return preferences_.getBool(kWhitelistMode).value_or(false);
}

void BackendAddressStore::setWhitelistMode(bool on) {
  if (on)
    preferences_.setBool(kWhitelistMode, true);
  else
    preferences_.remove(kWhitelistMode);
}

MirrorList BackendAddressStore::regularMirrors() const {
  return acceptable(decodeMirrorList(preferences_.getString(kRegularMirrors)));
}

MirrorList BackendAddressStore::whitelistMirrors() const {
  return acceptable(decodeMirrorList(preferences_.getString(kWhitelistMirrors)));
}

std::optional<BackendAddressStore::Saved> BackendAddressStore::saveMirrorsFrom(
    const nlohmann::ordered_json& reply) {
  if (!reply.is_object() || !reply.contains("mirrors") || !reply["mirrors"].is_object())
    return std::nullopt;
  const auto& mirrors = reply["mirrors"];
  // A missing key gives an empty list, and so does any non-array value, through parseUrlList.
  const auto member = [&](const char* key) {
    return mirrors.contains(key) ? acceptable(parseUrlList(mirrors[key])) : MirrorList{};
  };
  const MirrorList regular = member("regular_urls");
  const MirrorList whitelist = member("whitelist_urls");
  // A reply with no usable URL leaves the stored lists as they were; otherwise both are
  // overwritten, so a list absent from the reply is stored as empty.
  if (regular.empty() && whitelist.empty()) return std::nullopt;
  preferences_.setString(kRegularMirrors, encodeMirrorList(regular));
  preferences_.setString(kWhitelistMirrors, encodeMirrorList(whitelist));
  return Saved{regular.size(), whitelist.size()};
}

}  // namespace qel
