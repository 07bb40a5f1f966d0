// For the pages of the main screen: a backend client over temporary
// preferences and the loopback backend, virtual time, a recording URL
// launcher, and the real route host with a plain "/main" page at the bottom
// of its navigator.
#pragma once

#include <QGuiApplication>
#include <QQuickItem>

#include <memory>

#include "app/services/api/api_test_support.h"
#include "app/shell/kit/motion_switch.h"
#include "app/shell/navigator/navigator.h"
#include "support/url_launcher/recording_url_launcher.h"
#include "support/view_harness/view_harness.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel::testing {

class PageTest : public ApiTest {
 protected:
  static void SetUpTestSuite() {
    EnsureApplication<QGuiApplication>();
    if (!AppInfo::initialized()) AppInfo::init();
  }

  explicit PageTest(const char* suite) : harness(QString::fromLatin1(suite)) {
    MotionSwitch::instance().setAnimationsEnabled(false);
    harness.load(QStringLiteral("shell/navigator/RouteHost.qml"),
                 {{QStringLiteral("navigator"), QVariant::fromValue(navigator.get())}});
    navigator->push(RouteSpec::page(QStringLiteral("/main"), basePageUrl()));
    harness.settle();
  }
  ~PageTest() override { MotionSwitch::instance().setAnimationsEnabled(true); }

  RouteId show(RouteSpec spec) {
    const RouteId id = navigator->push(std::move(spec));
    harness.settle();
    return id;
  }
  QString topName() const { return navigator->top()->name(); }
  void advance(Millis by) {
    clock.advance(by);
    harness.settle();
  }
  // Grabs the state at the full window and at the minimum size.
  void gallery(const QString& state) {
    harness.grab(state);
    harness.resize(420, 640);
    harness.settle();
    harness.grab(state + QStringLiteral("-420x640"));
    harness.resize(ViewHarness::kWidth, ViewHarness::kHeight);
    harness.settle();
  }

  VirtualScheduler clock;
  Scheduler::Override useClock{clock};
  RecordingUrlLauncher launcher;
  std::unique_ptr<Navigator> navigator = std::make_unique<Navigator>();
  ViewHarness harness;
};

}  // namespace qel::testing
