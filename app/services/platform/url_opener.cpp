/*
 * Parses a link strictly, sorts its scheme into one of three kinds, and hands it to a launcher
 * only when the caller's allowed set holds that kind. canOpen runs the same check without
 * launching anything.
 */
#include "app/services/platform/url_opener.h"

#include "app/services/platform/url_launcher.h"

namespace qel {
namespace {

std::optional<UrlKind> kindOf(const QUrl& url) {
  const QString scheme = url.scheme();
  if (scheme == QLatin1String("https")) {
    if (url.host().isEmpty() || !url.userInfo().isEmpty()) return std::nullopt;
    return UrlKind::web;
  }
  if (scheme == QLatin1String("tg")) return UrlKind::telegram;
  if (scheme == QLatin1String("mailto")) {
    if (url.path().isEmpty()) return std::nullopt;
    return UrlKind::mail;
  }
  return std::nullopt;
}

}  // namespace

UrlOpener::UrlOpener(UrlLauncher& launcher) : launcher_(&launcher) {}

UrlLauncher& UrlOpener::launcher() const {
  // An opener built by default holds no launcher and looks up the current one at each call, so a
  // test's Override installed after construction still applies.
  return launcher_ != nullptr ? *launcher_ : UrlLauncher::current();
}

std::optional<QUrl> UrlOpener::checked(const QString& url, UrlKinds allowed) {
  const QUrl parsed(url, QUrl::StrictMode);
  // A relative URL has no scheme, so it is refused before it is sorted into a kind.
  if (!parsed.isValid() || parsed.isRelative()) return std::nullopt;
  const std::optional<UrlKind> kind = kindOf(parsed);
  if (!kind || !allowed.testFlag(*kind)) return std::nullopt;
  return parsed;
}

bool UrlOpener::canOpen(const QString& url, UrlKinds allowed) const {
  return checked(url, allowed).has_value();
}

bool UrlOpener::open(const QString& url, UrlKinds allowed) {
  const std::optional<QUrl> parsed = checked(url, allowed);
  // The && stops early, so a refused URL never reaches the launcher.
  return parsed && launcher().launch(*parsed);
}

}  // namespace qel
