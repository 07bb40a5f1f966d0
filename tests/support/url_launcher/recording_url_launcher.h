// A launcher that records the URLs handed to it instead of opening them.
// While it lives it is the current launcher, and it also takes every URL
// handed straight to QDesktopServices, so nothing in a test reaches a
// real browser or mail program.
#pragma once

#include <QObject>
#include <QUrl>

#include <vector>

#include "app/services/platform/url_launcher.h"

namespace qel::testing {

class RecordingUrlLauncher : public QObject, public UrlLauncher {
  Q_OBJECT

 public:
  RecordingUrlLauncher();
  ~RecordingUrlLauncher() override;

  bool launch(const QUrl& url) override;

  // What launch() answers.
  bool answer = true;
  std::vector<QUrl> launched;
  // URLs that went to QDesktopServices without the launcher.
  std::vector<QUrl> bypassed;

 public Q_SLOTS:
  void take(const QUrl& url);

 private:
  UrlLauncher::Override override_;
};

}  // namespace qel::testing
