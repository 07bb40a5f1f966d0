/*
 * Splits a DSN string into its parts and rebuilds from them the URL that envelopes are posted to.
 */
#include "app/services/errors/dsn.h"

namespace qel {

std::optional<Dsn> Dsn::parse(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
    return std::nullopt;
  Dsn dsn;
  dsn.text = text;
  dsn.scheme = url.scheme();
  dsn.publicKey = url.userName();
  dsn.host = url.host();
  dsn.port = url.port();
  const QString path = url.path();
  // Text before the last slash is the prefix, text after it is the id: "/a/b/42" gives prefix
  // "/a/b" and id "42", while "/42" gives prefix "" and id "42".
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return std::nullopt;
  dsn.pathPrefix = path.left(slash);
  dsn.projectId = path.mid(slash + 1);
  bool numeric = false;
  // Only the success flag is used; an empty id, a non-digit id or one past 64 bits fails.
  dsn.projectId.toULongLong(&numeric);
  if (dsn.publicKey.isEmpty() || dsn.host.isEmpty() || !numeric) return std::nullopt;
  return dsn;
}

QUrl Dsn::envelopeUrl() const {
  QUrl url;
  url.setScheme(scheme);
  url.setHost(host);
  url.setPort(port);
  url.setPath(pathPrefix + QStringLiteral("/api/") + projectId + QStringLiteral("/envelope/"));
  return url;
}

}  // namespace qel
