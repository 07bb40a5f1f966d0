/*
 * Lenient readers of sign-in replies. textMember and isTrue check the member's presence and type,
 * so a missing or wrongly typed member gives "" or false. tokensFrom throws when the access token
 * is empty.
 */
#include "app/auth/flow/sign_in_reply.h"

#include <stdexcept>

namespace qel {

const Json& resultOf(const Json& reply) {
  return reply.is_object() && reply.contains("result") && reply.at("result").is_object() ? reply.at("result")
                                                                                           : reply;
}

std::string textMember(const Json& object, const char* key) {
  if (!object.is_object() || !object.contains(key) || !object.at(key).is_string()) return {};
  return object.at(key).get<std::string>();
}

bool isTrue(const Json& object, const char* key) {
  return object.is_object() && object.contains(key) && object.at(key) == Json(true);
}

DeeplinkSession deeplinkSessionOf(const Json& reply) {
  const Json& data = resultOf(reply);
  // The id is read only under a "session" member; a session that is not an object gives an empty
  // id.
  return {data.contains("session") ? textMember(data.at("session"), "id") : "", textMember(data, "url")};
}

SignInTokens tokensFrom(const Json& pair, const std::string& missingMessage) {
  SignInTokens tokens{textMember(pair, "access_token"), textMember(pair, "refresh_token")};
  if (tokens.access.empty()) throw std::runtime_error(missingMessage);
  return tokens;
}

}  // namespace qel
