/*
 * Decides whether a URL may carry backend requests by parsing it strictly with QUrl and checking
 * its scheme, host and authority.
 */
#include "app/services/api/backend_url.h"

#include <QHostAddress>
#include <QUrl>

namespace qel {
namespace {

bool isLoopbackHost(const QString& host) {
  if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

}  // namespace

bool isAcceptableBackendUrl(const std::string& url) {
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.userInfo().isEmpty()) return false;
  // An "@" that QUrl did not take as user-info still misleads a reader.
  if (parsed.authority().contains(QLatin1Char('@'))) return false;
  const QString scheme = parsed.scheme().toLower();
  return scheme == QStringLiteral("https") ||
         (scheme == QStringLiteral("http") && isLoopbackHost(parsed.host()));
}

}  // namespace qel
