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
  // The health check of one mirror.
  Millis mirrorProbeLimit{5000};
  // The whole token refresh, fail-over included.
  Millis refreshLimit{15000};
  // The Telegram sign-in's long poll.
  Millis longPollLimit{90000};
};

}  // namespace qel
