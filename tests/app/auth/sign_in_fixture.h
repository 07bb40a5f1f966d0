// What the sign-in tests share: a private storage root, the loopback
// backend as the sign-in client's base URL, virtual time and the launcher
// that records what it was asked to open.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <string>
#include <vector>

#include "app/services/api/api_client.h"
#include "app/services/api/app_info.h"
#include "app/services/auth/qel_auth_provider.h"
#include "app/services/debug_log/debug_log_service.h"
#include "app/services/storage/secret_store.h"
#include "app/services/storage/storage_paths.h"
#include "fake_backend/fake_backend.h"
#include "support/console_capture/console_capture.h"
#include "support/event_loop/run_until.h"
#include "support/temp_dir/temp_dir.h"
#include "support/virtual_time/virtual_scheduler.h"
#include "support/url_launcher/recording_url_launcher.h"

namespace qel::testing {

// Where the program waits for the Telegram bot to confirm a session.
constexpr char kSubscribe[] = "/v1/auth/telegram/session/subscribe";

class SignInTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) EnsureApplication();
    if (!AppInfo::initialized()) AppInfo::init();
  }
  SignInTest() { storage_paths::setRoot(QString::fromStdString(root.path().string())); }
  ~SignInTest() override {
    Settle();
    storage_paths::setRoot(QString());
  }

  static ApiSettings settingsFor(const std::string& baseUrl) {
    ApiSettings s;
    s.defaultBaseUrl = baseUrl;
    return s;
  }
  // A request that reached the backend and whose reply was handled.
  void waitForRequests(std::size_t n) {
    ASSERT_TRUE(RunUntil([&] { return backend.requests().size() >= n; }));
    Settle();
  }
  // Replies of `path` that the client has handled: the request journal
  // records each before its caller goes on.
  std::size_t handledReplies(const std::string& path) {
    Settle();
    std::size_t n = 0;
    for (const auto& entry : Await(DebugLogService::instance().getLogs()))
      n += entry.url.size() >= path.size() && entry.url.compare(entry.url.size() - path.size(), path.size(), path) == 0 &&
           (entry.status || entry.err);
    return n;
  }
  // What reached the desktop, in order.
  std::vector<std::string> opened() const {
    std::vector<std::string> urls;
    for (const QUrl& url : launcher.launched) urls.push_back(url.toString().toStdString());
    return urls;
  }
  std::optional<std::string> secret(const std::string& key) {
    return Await(SecretStore::instance().read(key));
  }
  std::vector<std::string> bodiesOf(const std::string& path) const {
    std::vector<std::string> bodies;
    for (const auto& r : backend.requestsTo("POST", path)) bodies.push_back(r.body);
    return bodies;
  }

  ConsoleLines console;
  TempDir root;
  VirtualScheduler clock;
  Scheduler::Override useClock{clock};
  FakeBackend backend;
  QelAuthProvider auth{settingsFor(backend.url())};
  RecordingUrlLauncher launcher;
};

}  // namespace qel::testing
