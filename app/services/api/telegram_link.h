// The deep link of a Telegram sign-in session, as the backend hands it out,
// turned from the app-only "tg://resolve" form into a web link that any
// machine opens.
#pragma once

#include <QUrl>

#include <string>

#include "app/services/api/reply_reader.h"

namespace qel {

// The link itself: "tg://resolve?domain=bot&start=x" becomes
// "https://<host>/bot?start=x". Any other link comes back unchanged.
std::string rewriteTelegramLink(const std::string& link, const std::string& linkHost);

// Rewrites the "url" of the reply's "result" (or of the reply itself) in
// place.
void rewriteDeeplinkReply(Json& reply, const std::string& linkHost);

// The link as console lines show it: scheme, host and path. Its query
// holds the start parameter that binds the sign-in session to whoever
// presents it.
std::string linkForConsole(const std::string& link);

// Whether a link from the backend may leave the program: https with a host
// and without user-info, or tg:. Anything else (file:, http:, javascript:)
// would hand the desktop whatever the reply carried.
bool mayOpenOutside(const QUrl& link);

}  // namespace qel
