// The support web site the sign-in screens open.
#pragma once

// The build may name it (-DQEL_SUPPORT_URL="https://...").
#ifndef QEL_SUPPORT_URL
#define QEL_SUPPORT_URL "https://support.qel.invalid/"
#endif

namespace qel {

// Opens the site only when the URL opener says it can; nothing is shown
// otherwise.
void openSupportSite();

}  // namespace qel
