/*
 * Converts profile and region data between backend replies, the stored JSON form and typed values.
 * Providers stay raw JSON objects, and the Telegram and e-mail identities are looked up in them by
 * provider type on each call. fromReply accepts several reply nestings and is strict about types.
 * RegionEntry::fromJson is lenient and turns missing fields into empty or none.
 */
#include "app/services/profile/profile_data.h"

#include <QString>

#include <algorithm>
#include <stdexcept>

namespace qel {
namespace {

constexpr const char* kTelegram = "EXTERNAL_PROVIDER_TYPE_TELEGRAM";
constexpr const char* kMail = "EXTERNAL_PROVIDER_TYPE_MAIL";

// The "external_id" text of the first provider of that type.
std::optional<std::string> externalId(const std::vector<Json>& providers, const char* type) {
  for (const Json& provider : providers) {
    auto kind = provider.find("type");
    // Providers with no type, or with another type, are skipped. Only the first match counts: with
    // two mail providers, the first one's id is used.
    if (kind == provider.end() || *kind != type) continue;
    auto id = provider.find("external_id");
    // When the first match has a missing or non-text id, the result is none; later providers are
    // not tried.
    if (id == provider.end() || !id->is_string()) return std::nullopt;
    return id->get<std::string>();
  }
  return std::nullopt;
}

std::vector<Json> objectsOf(const Json& list) {
  std::vector<Json> objects;
  // Elements that are not objects, such as strings or numbers, are dropped silently.
  std::copy_if(list.begin(), list.end(), std::back_inserter(objects), [](const Json& e) { return e.is_object(); });
  return objects;
}

std::optional<std::string> textOrNone(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Lowercasing goes through QString, so it covers Unicode letters, not only ASCII.
std::string lowerCase(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

}  // namespace

std::optional<std::string> ProfileData::telegramUsername() const {
  const std::optional<std::string> id = externalId(providers, kTelegram);
  if (!id || id->empty()) return std::nullopt;
  // An id of digits only gets "@id": "12345" gives "@id12345", while "alice" gives "@alice". An
  // empty id was already turned away.
  const bool digitsOnly = std::all_of(id->begin(), id->end(), [](char c) { return c >= '0' && c <= '9'; });
  return (digitsOnly ? "@id" : "@") + *id;
}

std::optional<std::string> ProfileData::email() const {
  std::optional<std::string> address = externalId(providers, kMail);
  // An empty linked address reads as none.
  if (address && address->empty()) return std::nullopt;
  return address;
}

Json ProfileData::toJson() const {
  Json json = Json::object();
  if (userId) json["user_id"] = *userId;
  json["providers"] = providers;
  return json;
}

ProfileData ProfileData::fromJson(const Json& json) {
  ProfileData profile;
  // A null user_id leaves the id unknown; any other non-text type throws from get.
  if (auto id = json.find("user_id"); id != json.end() && !id->is_null()) profile.userId = id->get<std::string>();
  if (auto list = json.find("providers"); list != json.end() && !list->is_null()) {
    // A null "providers" leaves the list empty; any other type that is not a list throws.
    if (!list->is_array()) throw std::runtime_error("\"providers\" is not a list");
    profile.providers = objectsOf(*list);
  }
  return profile;
}

ProfileData ProfileData::fromReply(const Json& reply) {
  // Given {"result": {"user": {"id": "7"}}}, data is the result object and user is its "user". A
  // reply with neither key is taken as the user itself.
  const Json& data = reply.contains("result") ? reply["result"] : reply;
  const Json& user = data.is_object() && data.contains("user") ? data["user"] : data;
  if (!user.is_object()) throw std::runtime_error("the profile is not an object");
  ProfileData profile;
  if (auto list = user.find("providers"); list != user.end()) {
    if (!list->is_array()) throw std::runtime_error("\"providers\" is not a list");
    profile.providers = objectsOf(*list);
  }
  auto id = user.find("id");
  // "id" wins over "user_id" when both are present.
  if (id == user.end()) id = user.find("user_id");
  // A null id leaves userId unknown rather than throwing.
  if (id != user.end() && !id->is_null()) {
    if (!id->is_string()) throw std::runtime_error("the user id is not a text: " + id->dump());
    profile.userId = id->get<std::string>();
  }
  return profile;
}

Json RegionEntry::toJson() const {
  Json json;
  json["country_code"] = countryCode;
  if (city) json["city"] = *city;
  return json;
}

RegionEntry RegionEntry::fromJson(const Json& json) {
  // "DE" is kept as "de". A missing or non-text country code becomes "", which regionsFromReply
  // then drops.
  return {lowerCase(textOrNone(json, "country_code").value_or("")), textOrNone(json, "city")};
}

std::vector<RegionEntry> regionsFromReply(const Json& reply) {
  std::vector<RegionEntry> regions;
  auto list = reply.find("regions");
  // A reply without "regions" gives an empty list, not an error.
  if (list == reply.end()) return regions;
  if (!list->is_array()) throw std::runtime_error("\"regions\" is not a list");
  for (const Json& element : objectsOf(*list)) {
    RegionEntry region = RegionEntry::fromJson(element);
    if (!region.countryCode.empty()) regions.push_back(std::move(region));
  }
  return regions;
}

}  // namespace qel
