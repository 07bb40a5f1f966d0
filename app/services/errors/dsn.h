// The address of a project at the error-reporting service:
// scheme://public_key@host[:port][/path]/project_id
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace qel {

struct Dsn {
  QString text;  // as given
  QString scheme;
  QString publicKey;
  QString host;
  int port = -1;     // -1: the scheme's default
  QString pathPrefix;  // "" or "/a/b", before the project id
  QString projectId;

  // None for anything but http(s) with a public key, a host and a numeric
  // project id.
  static std::optional<Dsn> parse(const QString& text);
  // Where envelopes are posted: <scheme>://<host>[:port]<prefix>/api/<id>/envelope/
  QUrl envelopeUrl() const;
};

}  // namespace qel
