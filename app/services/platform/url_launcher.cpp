/*
 * Opens URLs through the desktop's handler unless an Override has installed another launcher. Each
 * Override puts back the previous launcher when it ends, so Overrides nest.
 */
#include "app/services/platform/url_launcher.h"

#include <QDesktopServices>

namespace qel {
namespace {

class DesktopUrlLauncher : public UrlLauncher {
 public:
  bool launch(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

}  // namespace

UrlLauncher* UrlLauncher::installed_ = nullptr;

UrlLauncher& UrlLauncher::current() {
  static DesktopUrlLauncher desktop;
  return installed_ != nullptr ? *installed_ : desktop;
}

UrlLauncher::Override::Override(UrlLauncher& launcher) : previous_(installed_) {
  installed_ = &launcher;
}

UrlLauncher::Override::~Override() { installed_ = previous_; }

}  // namespace qel
