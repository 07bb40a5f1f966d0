/*
 * While alive, it registers its slot take() as the QDesktopServices handler for five schemes and
 * builds override_ from itself. launch() appends to launched and take() to bypassed. The
 * destructor unregisters the same schemes.
 */
#include "support/url_launcher/recording_url_launcher.h"

#include <QDesktopServices>

namespace qel::testing {
namespace {

constexpr const char* kSchemes[] = {"http", "https", "tg", "mailto", "file"};

}  // namespace

RecordingUrlLauncher::RecordingUrlLauncher() : override_(*this) {
  for (const char* scheme : kSchemes)
    QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "take");
}

RecordingUrlLauncher::~RecordingUrlLauncher() {
  for (const char* scheme : kSchemes) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

bool RecordingUrlLauncher::launch(const QUrl& url) {
  launched.push_back(url);
  return answer;
}

void RecordingUrlLauncher::take(const QUrl& url) { bypassed.push_back(url); }

}  // namespace qel::testing
