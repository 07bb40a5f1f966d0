#include "app/auth/flow/support_site.h"

namespace qel {

void openSupportSite(LinkLauncher& launcher) {
  const QUrl site(QStringLiteral(QEL_SUPPORT_URL));
  try {
    if (launcher.canOpen(site)) launcher.open(site);
  } catch (...) {
    // A site that cannot be opened shows nothing.
  }
}

}  // namespace qel
