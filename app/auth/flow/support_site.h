// The support web site and e-mail address, build settings
// (QEL_SUPPORT_URL, QEL_SUPPORT_EMAIL in CMake), and their openers.
#pragma once

#include <QString>

namespace qel {

QString supportEmailAddress();

// Each opens only when the URL opener says it can; nothing is shown
// otherwise. The mail goes to the support address only.
void openSupportSite();
void openSupportMail();

}  // namespace qel
