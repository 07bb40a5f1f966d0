// The real root state and view offscreen over the loopback backend and a
// scripted tunnel engine, in virtual time, inside a private network
// namespace (the main screen's probes aim at outside addresses, which do
// not exist there). A test scripts the backend and the engine further, then
// starts the root.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/core/messenger/app_messenger.h"
#include "app/core/v2ray/vantle_v2ray_method_channel.h"
#include "app/core/v2ray/vantle_v2ray_platform_interface.h"
#include "app/screens/main/main_screen_model.h"
#include "app/services/api/app_info.h"
#include "app/services/storage/storage_paths.h"
#include "fake_backend/fake_backend.h"
#include "support/hang_guard/hang_guard.h"
#include "support/netns/netns.h"
#include "support/scripted_engine/scripted_engine.h"
#include "support/temp_dir/temp_dir.h"
#include "support/url_launcher/recording_url_launcher.h"
#include "support/virtual_time/virtual_scheduler.h"
#include "tests/app/shell/root/running_root.h"

namespace qel::testing {

class WiredRootTest : public ::testing::Test {
 protected:
  static constexpr const char* kEngine = MethodChannelVantleV2ray::kMethodChannel;

  static void SetUpTestSuite() {
    // No credential store answers here: the tokens go to the owner-only
    // file under the test's storage root.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qel-no-bus", 1);
    // The tray icon's menu needs the widgets application.
    EnsureApplication<QApplication>();
    if (!AppInfo::initialized()) AppInfo::init();
  }

  void SetUp() override {
    if (!InPrivateNetns()) GTEST_SKIP() << "needs root and a private network namespace";
    storage_paths::setRoot(QString::fromStdString(root.path().string()));
    app_messenger::install(engine.app().raw());
    VantleV2rayPlatform::setInstance(std::make_shared<MethodChannelVantleV2ray>(engine.app()));
    engine.succeed(kEngine, "initializeV2Ray", uie::EncodableValue());
    engine.succeed(kEngine, "getConnectionState", uie::EncodableValue("DISCONNECTED"));
    engine.succeed(kEngine, "requestPermission", uie::EncodableValue(true));
    engine.succeed(kEngine, "isAdapterPresent", uie::EncodableValue(false));
    backend.setDefault("POST", "/v1/app/version-check", {200, R"({"update_available":false})"});
  }

  void TearDown() override {
    // The answers on their way reach the root state while it lives.
    Settle();
    running.reset();
    Settle();
    VantleV2rayPlatform::setInstance(nullptr);
    app_messenger::install(nullptr);
    storage_paths::setRoot(QString());
  }

  // Starts the root state and view, whose bootstrap reads what the store
  // holds now; `suite` names the gallery folder.
  void startRoot(const QString& suite, bool bootstrap = true) {
    ApiSettings settings;
    settings.defaultBaseUrl = backend.url();
    running = std::make_unique<RunningRoot>(settings, bootstrap, suite);
  }

  ViewHarness& view() { return running->harness; }
  // The model of the route at the bottom of the stack, "/main" once signed in.
  MainScreenModel* screen() {
    return qobject_cast<MainScreenModel*>(running->shell.navigator().routes().front()->model());
  }
  QObject* topModel() { return running->shell.navigator().top()->model(); }
  // Lets virtual time run on (10 ms per turn of the loop) until `done`, then
  // draws.
  bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = kHangGuard) {
    const TimePoint end = clock.now() + limit;
    while (!done()) {
      if (clock.now() >= end) return false;
      clock.advance(std::chrono::milliseconds(10));
      QDeadlineTimer turn(5);
      while (!turn.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    view().settle();
    return true;
  }
  bool topIs(const char* name) {
    return until([&] { return running->top() == QString::fromLatin1(name); });
  }

  TempDir root;
  VirtualScheduler clock;
  Scheduler::Override useClock{clock};
  ScriptedEngine engine;
  FakeBackend backend;
  RecordingUrlLauncher launcher;
  std::unique_ptr<RunningRoot> running;
};

}  // namespace qel::testing
