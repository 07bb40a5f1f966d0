// Opens links outside the program, but only those of the kinds the caller
// allows: a link from the backend or a build constant never reaches the
// desktop with a scheme that could run or read something on the machine.
#pragma once

#include <QFlags>
#include <QString>
#include <QUrl>

#include <optional>

namespace qel {

class UrlLauncher;

enum class UrlKind : unsigned {
  // https with a host and no user-info.
  web = 1u << 0,
  // tg: links of the Telegram client.
  telegram = 1u << 1,
  // mailto: with an address; for the program's own constants.
  mail = 1u << 2,
};
Q_DECLARE_FLAGS(UrlKinds, UrlKind)
Q_DECLARE_OPERATORS_FOR_FLAGS(UrlKinds)

class UrlOpener {
 public:
  // On the launcher in use when a call is made (UrlLauncher::current()).
  UrlOpener() = default;
  explicit UrlOpener(UrlLauncher& launcher);

  bool canOpen(const QString& url, UrlKinds allowed) const;
  // Hands an allowed URL to the launcher. False when refused or not taken.
  bool open(const QString& url, UrlKinds allowed);

 private:
  // The parsed URL when it is of one of the allowed kinds; none otherwise.
  static std::optional<QUrl> checked(const QString& url, UrlKinds allowed);
  UrlLauncher& launcher() const;

  UrlLauncher* launcher_ = nullptr;
};

}  // namespace qel
