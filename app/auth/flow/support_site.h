// The support web site the sign-in screens open.
#pragma once

#include <QUrl>

#include "app/auth/flow/link_launcher.h"

// The build may name it (-DQEL_SUPPORT_URL="https://...").
#ifndef QEL_SUPPORT_URL
#define QEL_SUPPORT_URL "https://support.qel.invalid/"
#endif

namespace qel {

// Opens the site only when the launcher says it can; nothing is shown
// otherwise.
void openSupportSite(LinkLauncher& launcher);

}  // namespace qel
