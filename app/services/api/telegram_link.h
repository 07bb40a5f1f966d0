// The deep link of a Telegram sign-in session, as the backend hands it out,
// turned from the app-only "tg://resolve" form into a web link that any
// machine opens.
#pragma once

#include <string>

#include "app/services/api/reply_reader.h"
#include "app/services/platform/url_opener.h"

namespace qel {

// The link itself: "tg://resolve?domain=bot&start=x" becomes
// "https://<host>/bot?start=x". Any other link comes back unchanged.
std::string rewriteTelegramLink(const std::string& link, const std::string& linkHost);

// Rewrites the "url" of the reply's "result" (or of the reply itself) in
// place.
void rewriteDeeplinkReply(Json& reply, const std::string& linkHost);

// The kinds a Telegram deep link may have on its way out: the web link or
// tg:.
inline constexpr UrlKinds kTelegramLinks = UrlKind::web | UrlKind::telegram;

// The link as console lines show it: scheme, host and path. Its query
// holds the start parameter that binds the sign-in session to whoever
// presents it.
std::string linkForConsole(const std::string& link);

}  // namespace qel
