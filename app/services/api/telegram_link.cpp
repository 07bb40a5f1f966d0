#include "app/services/api/telegram_link.h"

#include <QDebug>
#include <QUrl>
#include <QUrlQuery>

namespace qel {

std::string rewriteTelegramLink(const std::string& link, const std::string& linkHost) {
  const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("tg") || url.host() != QLatin1String("resolve")) return link;
  QUrlQuery query(url);
  const QString domain = query.queryItemValue(QStringLiteral("domain"), QUrl::FullyDecoded);
  if (domain.isEmpty()) return link;
  // Only domain leaves the query. Every other item is kept on the web link, and an empty remainder
  // yields no "?" at all.
  query.removeAllQueryItems(QStringLiteral("domain"));
  QUrl web;
  web.setScheme(QStringLiteral("https"));
  web.setHost(QString::fromStdString(linkHost));
  web.setPath(QLatin1Char('/') + domain);
  if (!query.isEmpty()) web.setQuery(query);
  return web.toString(QUrl::FullyEncoded).toStdString();
}

void rewriteDeeplinkReply(Json& reply, const std::string& linkHost) {
  Json& target = reply.contains("result") && reply["result"].is_object() ? reply["result"] : reply;
  if (!target.contains("url") || !target["url"].is_string()) return;
  const std::string link = target["url"].get<std::string>();
  if (link.empty()) return;
  const std::string rewritten = rewriteTelegramLink(link, linkHost);
  // An unchanged link is neither logged nor written back.
  if (rewritten == link) return;
  qInfo().noquote() << QString::fromStdString("[TG-AUTH] deeplink rewritten to " + linkForConsole(rewritten));
  target["url"] = rewritten;
}

std::string linkForConsole(const std::string& link) {
  const QUrl url(QString::fromStdString(link));
  return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePort | QUrl::RemoveQuery | QUrl::RemoveFragment)
      .toString(QUrl::FullyEncoded)
      .toStdString();
}

}  // namespace qel
