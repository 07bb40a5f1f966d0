// Opening a link in another program on the desktop, as the sign-in screens
// need it.
#pragma once

#include <QUrl>

namespace qel {

class LinkLauncher {
 public:
  virtual ~LinkLauncher() = default;
  virtual bool canOpen(const QUrl& url) = 0;
  // False, or an exception, when nothing took the link.
  virtual bool open(const QUrl& url) = 0;
};

}  // namespace qel
