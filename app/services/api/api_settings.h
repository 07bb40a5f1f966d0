// Build-time settings of the backend client. Tests give their own: the
// default base URL points at a loopback server and the time limits shrink.
#pragma once

#include <string>

#include "app/services/async/scheduler.h"

// The build may name the backend and the Telegram link host
// (-DQEL_BACKEND_HOST="...").
#ifndef QEL_BACKEND_HOST
#define QEL_BACKEND_HOST "api.qel.invalid"
#endif
#ifndef QEL_TELEGRAM_LINK_HOST
#define QEL_TELEGRAM_LINK_HOST "t.me"
#endif

namespace qel {

struct ApiSettings {
  std::string defaultBaseUrl = std::string("https://") + QEL_BACKEND_HOST;
  std::string telegramLinkHost = QEL_TELEGRAM_LINK_HOST;
  // Every backend call, up to the last byte of the reply.
  Millis requestLimit{30000};
  // Making the connection of a backend call, TLS included. A host that
  // drops every packet is a network failure after this rather than after
  // the whole limit, so its three attempts end and the mirrors are asked
  // about 31 s after the first.
  Millis connectLimit{10000};
  // The health check of one mirror.
  Millis mirrorProbeLimit{5000};
  // The wait for a token refresh, fail-over included; the refresh itself
  // runs on and is saved when it answers later.
  Millis refreshLimit{15000};
  // The Telegram sign-in's long poll.
  Millis longPollLimit{90000};
  // The log upload carries a whole report, so it may take longer than the
  // other calls; running out is a network failure like any other.
  Millis logUploadLimit{90000};
};

}  // namespace qel
