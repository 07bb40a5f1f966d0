// A facade over the real messenger of a headless engine whose platform side
// is scripted; console lines are captured.
#pragma once

#include <gtest/gtest.h>

#include <QtGlobal>

#include <memory>
#include <string>
#include <vector>

#include "app/core/v2ray/vantle_v2ray_method_channel.h"
#include "support/scripted_engine/scripted_engine.h"
#include "support/event_loop/run_until.h"

namespace qel::testing {

// A function-local static inside an inline function gives one shared vector for every file that
// includes this header. SetUp clears it for each test.
inline std::vector<std::string>& consoleLines() {
  static std::vector<std::string> lines;
  return lines;
}

// Every Qt message, of any type, is stored as plain text, and the log context is ignored.
inline void captureConsole(QtMsgType, const QMessageLogContext&, const QString& text) {
  consoleLines().push_back(text.toStdString());
}

class V2rayClientTest : public ::testing::Test {
 protected:
  // Order matters here. The platform instance is built over the engine's messenger after the
  // engine exists, and the previous handler is saved so TearDown can put it back.
  void SetUp() override {
    EnsureApplication();
    engine_ = std::make_unique<ScriptedEngine>();
    VantleV2rayPlatform::setInstance(std::make_shared<MethodChannelVantleV2ray>(engine_->app()));
    consoleLines().clear();
    previousHandler_ = qInstallMessageHandler(captureConsole);
  }
  // Teardown runs in reverse order: restore the handler, drop the instance, settle pending events,
  // and destroy the engine last.
  void TearDown() override {
    qInstallMessageHandler(previousHandler_);
    VantleV2rayPlatform::setInstance(nullptr);
    Settle();
    engine_.reset();
  }

  ScriptedEngine& engine() { return *engine_; }

 private:
  std::unique_ptr<ScriptedEngine> engine_;
  QtMessageHandler previousHandler_ = nullptr;
};

}  // namespace qel::testing
