/*
 * Turns the backend's version-check reply into an update offer, reading each field only when it
 * has the expected JSON type, so that a missing or mistyped field leaves it unset or false instead
 * of failing.
 */
#include "app/screens/main/update_check.h"

#include <QString>

namespace qel {
namespace {

std::optional<std::string> textOf(const Json& reply, const char* key) {
  const auto found = reply.find(key);
  if (found == reply.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool isTrue(const Json& reply, const char* key) {
  const auto found = reply.find(key);
  return found != reply.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

bool UpdateOffer::hasInstaller() const { return link && !link->empty() && sha256 && !sha256->empty(); }

std::optional<UpdateOffer> updateOfferOf(const Json& reply,
                                         const std::optional<std::string>& skippedVersion) {
  // A non-object reply, or an "update_available" that is absent, not a boolean or false, gives no
  // offer.
  if (!reply.is_object() || !isTrue(reply, "update_available")) return std::nullopt;
  UpdateOffer offer;
  offer.version = textOf(reply, "version");
  offer.link = textOf(reply, "apk_link");
  offer.summary = textOf(reply, "summary");
  offer.required = isTrue(reply, "update_required");
  if (const auto sha = textOf(reply, "sha256"))
    offer.sha256 = QString::fromStdString(*sha).trimmed().toStdString();
  // An optional update for the skipped version gives none: skipped "2.1" and reply "2.1" with
  // "update_required" false gives none; with it true the offer stands.
  if (!offer.required && offer.version && offer.version == skippedVersion) return std::nullopt;
  return offer;
}

}  // namespace qel
