// The backend data the account caches hold: the signed-in user's profile
// and the regions offered for a manual server choice, with the JSON forms
// they are stored in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/services/api/reply_reader.h"

namespace qel {

struct ProfileData {
  std::optional<std::string> userId;
  // Each a JSON object with at least "type" and "external_id".
  std::vector<Json> providers;

  // "@id12345" for a numeric Telegram id, "@alice" for any other.
  std::optional<std::string> telegramUsername() const;
  // The linked e-mail address, when one is linked and not empty.
  std::optional<std::string> email() const;

  // {"user_id": id (when known), "providers": [...]}
  Json toJson() const;
  // Elements of "providers" that are not objects are skipped; a member of
  // another type throws nlohmann's type_error.
  static ProfileData fromJson(const Json& json);
  // The profile in a reply of the profile endpoint: its "result" or the
  // reply itself, and in that its "user" or itself; the id is "id", else
  // "user_id". Throws std::runtime_error for a numeric id or providers
  // that are not a list.
  static ProfileData fromReply(const Json& reply);

  bool operator==(const ProfileData&) const = default;
};

struct RegionEntry {
  std::string countryCode;  // lower case; "" when the reply has none
  std::optional<std::string> city;

  // {"country_code": code, "city": city (when known)}
  Json toJson() const;
  static RegionEntry fromJson(const Json& json);

  bool operator==(const RegionEntry&) const = default;
};

// The regions of a reply's top-level "regions" list, without the entries
// that have no country code. Throws for a "regions" that is not a list.
std::vector<RegionEntry> regionsFromReply(const Json& reply);

}  // namespace qel
