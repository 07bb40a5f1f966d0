// What the log upload tests share: the backend client's fixture (private
// storage root, loopback backend), one scripted engine for the tunnel's log
// and the host's session, and virtual time for the cooldown and the upload's
// time limit.
#pragma once

#include <QGuiApplication>

#include <memory>
#include <string>
#include <vector>

#include "app/core/messenger/app_messenger.h"
#include "app/core/v2ray/vantle_v2ray_method_channel.h"
#include "app/core/v2ray/vpn_core.h"
#include "app/services/diagnostics/log_upload_service.h"
#include "app/services/api/api_test_support.h"
#include "support/scripted_engine/scripted_engine.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel::testing {

class LogUploadTest : public ApiTest {
 protected:
  static constexpr const char* kEngine = MethodChannelVantleV2ray::kMethodChannel;
  static constexpr const char* kHost = VpnCore::kHostChannel;
  static constexpr const char* kUpload = "/v1/logs/upload";

  // The services meet the messenger once per program, so the whole program
  // shares one engine.
  // The sheet's views need a GUI application, made before any other.
  static void SetUpTestSuite() {
    EnsureApplication<QGuiApplication>();
    if (!AppInfo::initialized()) AppInfo::init();
    static auto* shared = new ScriptedEngine();
    engine_ = shared;
    app_messenger::install(shared->app().raw());
    VantleV2rayPlatform::setInstance(std::make_shared<MethodChannelVantleV2ray>(shared->app()));
  }
  void SetUp() override { engine().reset(); }
  ~LogUploadTest() override { backend.release(); }

  ScriptedEngine& engine() { return *engine_; }

  void stampAgo(Millis ago) {
    preferences().setInt(LogUploadService::kStampKey, nowMsSinceEpoch() - ago.count());
  }
  std::optional<int64_t> stamp() { return preferences().getInt(LogUploadService::kStampKey); }
  std::size_t uploads() const { return backend.count("POST", kUpload); }

  // Logs one entry a second after the one before, so that their order is
  // fixed; waits until it is on disk.
  void logAfterASecond(std::string method, std::string url, std::optional<int64_t> status,
                       std::optional<int64_t> dur, std::optional<std::string> err,
                       std::optional<std::string> req, std::optional<std::string> res) {
    clock.advance(std::chrono::seconds(1));
    auto written = DebugLogService::instance().log(std::move(method), std::move(url), status, dur,
                                                   std::move(err), std::move(req), std::move(res));
    RunUntil([&] { return written.isFinished(); });
  }
  std::vector<std::string> loggedUrls() {
    std::vector<std::string> urls;
    for (const DebugLogEntry& entry : run(DebugLogService::instance().getLogs())) urls.push_back(entry.url);
    return urls;
  }

  VirtualScheduler clock;
  Scheduler::Override useClock{clock};

 private:
  static ScriptedEngine* engine_;
};

inline ScriptedEngine* LogUploadTest::engine_ = nullptr;

}  // namespace qel::testing
