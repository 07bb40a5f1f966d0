// Reading the backend's sign-in replies, shared by the Telegram and the
// e-mail road.
#pragma once

#include <string>

#include "app/services/api/reply_reader.h"

namespace qel {

struct SignInTokens {
  std::string access;
  std::string refresh;  // "" when the reply has none
};

// The pair's "access_token" and "refresh_token". An access token that is
// missing, not a text or empty fails with `missingMessage`: storing it
// would show a signed-in screen for a user the backend does not know.
SignInTokens tokensFrom(const Json& pair, const std::string& missingMessage);

// The reply's "result" member when it is an object, else the reply.
const Json& resultOf(const Json& reply);

// The text member `key` of `object`, or "" when it is absent or no text.
std::string textMember(const Json& object, const char* key);

// True only when `object` has `key` equal to true.
bool isTrue(const Json& object, const char* key);

// A Telegram deep-link session as the backend hands it out: its
// "session"."id" and its "url", each "" when missing.
struct DeeplinkSession {
  std::string id;
  std::string link;
};
DeeplinkSession deeplinkSessionOf(const Json& reply);

}  // namespace qel
