// Hands a URL to the desktop, which opens it in the user's browser or mail
// program. The program uses the desktop's own launcher; tests install a
// recording one, so no test ever opens a real browser.
#pragma once

#include <QUrl>

namespace qel {

class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;

  // The launcher in use: the desktop's unless a test installed another.
  static UrlLauncher& current();

  // False when nothing took the URL.
  virtual bool launch(const QUrl& url) = 0;

  // Installs `launcher` as the current one for the lifetime of the guard.
  class Override {
   public:
    explicit Override(UrlLauncher& launcher);
    ~Override();
    Override(const Override&) = delete;
    Override& operator=(const Override&) = delete;

   private:
    UrlLauncher* previous_;
  };

 private:
  static UrlLauncher* installed_;
};

}  // namespace qel
