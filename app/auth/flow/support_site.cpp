#include "app/auth/flow/support_site.h"

#include "app/services/platform/url_opener.h"

namespace qel {

QString supportEmailAddress() { return QStringLiteral(QEL_SUPPORT_EMAIL); }

void openSupportMail() {
  const QString mail = QStringLiteral("mailto:") + supportEmailAddress();
  UrlOpener opener;
  try {
    if (opener.canOpen(mail, UrlKind::mail)) opener.open(mail, UrlKind::mail);
  } catch (...) {
    // A mail program that cannot be opened shows nothing.
  }
}

void openSupportSite() {
  const QString site = QStringLiteral(QEL_SUPPORT_URL);
  UrlOpener opener;
  try {
    if (opener.canOpen(site, UrlKind::web)) opener.open(site, UrlKind::web);
  } catch (...) {
    // A site that cannot be opened shows nothing.
  }
}

}  // namespace qel
