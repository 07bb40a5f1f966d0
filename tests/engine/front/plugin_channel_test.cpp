/*
 * Drives the plugin through a headless UI engine whose app side calls method and event channels
 * and awaits their replies. Each test builds a fresh engine and registers the plugin on the
 * "TarnlibCApi" registrar. The tests check the immediate method replies and exact method-name
 * matching. They also check that work posted from other threads through PostTask or PostStatus
 * waits for the next method call's drain. Further tests cover status coalescing and dropping, the
 * wake-up messages, and engine destruction waiting for a running worker.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/vantle_v2ray_client_plugin.h"
#include "support/event_loop/run_until.h"
#include "uiengine/app_channels.h"

namespace tarn {
namespace {

using qel::testing::Await;
using qel::testing::RunUntil;
using qel::testing::Settle;
using uie::EncodableList;
using uie::EncodableValue;

// The engine on a headless UI engine: no view, so no root window, and every
// result travels by the drain at the start of a method call.
class EngineChannel : public ::testing::Test {
 protected:
  // The registrar takes ownership of the plugin, so plugin_ is a borrowed pointer that stays valid
  // only while engine_ lives.
  void SetUp() override {
    qel::testing::EnsureApplication();
    engine_ = UieEngineCreate();
    auto& registrar =
        uie::PluginRegistrar::For(UieEngineGetRegistrarForPlugin(engine_, "TarnlibCApi"));
    auto plugin = std::make_unique<VantleV2rayClientPlugin>(registrar);
    plugin_ = plugin.get();
    registrar.AddPlugin(std::move(plugin));
  }
  // Settle lets pending work finish first, and engine_ is null when a test has already destroyed
  // the engine itself.
  void TearDown() override {
    Settle();
    if (engine_ != nullptr) UieEngineDestroy(engine_);
  }
  uie::BinaryMessenger app() const { return uie::BinaryMessenger(UieEngineGetAppMessenger(engine_)); }
  // Blocks until the reply arrives, and unknown names surface as MissingPluginException.
  EncodableValue Call(const std::string& method, EncodableValue arguments = {}) {
    return Await(uie::AppMethodChannel(app(), kMethodChannelName).invokeMethod(method, arguments));
  }

  UieEngineRef engine_ = nullptr;
  VantleV2rayClientPlugin* plugin_ = nullptr;
};

TEST_F(EngineChannel, AnswersTheImmediateMethods) {
  EXPECT_EQ(Call("getConnectionState"), EncodableValue("DISCONNECTED"));
  EXPECT_EQ(Call("getCoreVersion"), EncodableValue("windows-bundled"));
  EXPECT_TRUE(Call("removeProfile").IsNull());
  // Tests run as root.
  EXPECT_EQ(Call("requestPermission"), EncodableValue(true));
  // The plugin logs its own calls, so the newest line records the requestPermission result under
  // the plugin tag.
  const auto logs = Call("getLogs");
  ASSERT_FALSE(std::get<EncodableList>(logs).empty());
  EXPECT_NE(std::get<std::string>(std::get<EncodableList>(logs).back())
                .find("[plugin] requestPermission -> true"),
            std::string::npos);
  EXPECT_EQ(Call("clearLogs"), EncodableValue(true));
  EXPECT_TRUE(std::get<EncodableList>(Call("getLogs")).empty());
}

TEST_F(EngineChannel, MethodNamesMatchExactly) {
  // Case changes, a trailing space, a prefix, the empty name and an unknown name are all rejected.
  for (const char* name : {"GetCoreVersion", "getcoreversion", "getCoreVersion ", "getCore",
                           "", "getAuth"}) {
    EXPECT_THROW(Call(name), uie::MissingPluginException) << '"' << name << '"';
  }
}

TEST_F(EngineChannel, TaskQueuedWithoutRootWindowArrivesBeforeTheNextCallsReply) {
  // A platform-side call whose answer is kept, as a start is kept by its worker.
  std::unique_ptr<uie::MethodResult> held;
  // The platform-side handler keeps the result instead of answering, so the app-side "start" call
  // stays pending.
  uie::MethodChannel(uie::BinaryMessenger(UieEngineGetMessenger(engine_)), "test/held")
      .SetMethodCallHandler([&](const uie::MethodCall&, std::unique_ptr<uie::MethodResult> r) {
        held = std::move(r);
      });
  std::vector<std::string> order;
  auto held_call = [&]() -> QCoro::Task<void> {
    co_await uie::AppMethodChannel(app(), "test/held").invokeMethod("start");
    order.push_back("start reply");
  };
  auto running = held_call();
  ASSERT_TRUE(RunUntil([&] { return held != nullptr; }));

  // The Success is queued from another thread; with no root window, no wake-up reaches the
  // platform thread.
  std::thread worker([&] { plugin_->PostTask([&] { held->Success(); }); });
  worker.join();
  Settle();
  EXPECT_TRUE(order.empty()) << "nothing wakes the platform thread without a root window";

  // This call drains the queued task before answering, so "start reply" is recorded before "poll
  // reply".
  Call("getConnectionState");
  order.push_back("poll reply");
  ASSERT_TRUE(RunUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"start reply", "poll reply"}));
}

TEST_F(EngineChannel, StatusPostedTwiceBeforeDeliveryGivesOneEventWithTheSecondList) {
  std::vector<EncodableValue> events;
  auto subscription = uie::AppEventChannel(app(), kStatusChannelName)
                          .listen([&](const EncodableValue& event) { events.push_back(event); });
  Call("getConnectionState");  // the listen has been handled by now

  // Both posts happen before any drain, so only the second status survives and becomes a single
  // event.
  std::thread worker([&] {
    plugin_->PostStatus("00:00:01", 1, 2, 3, 4, "CONNECTED");
    plugin_->PostStatus("00:00:02", 10, 20, 30, 40, "CONNECTED");
  });
  worker.join();
  Call("getConnectionState");
  Settle();
  ASSERT_EQ(events.size(), 1u);
  // An event is a list holding a time string, four int64 counters and the state name.
  EXPECT_EQ(events[0], EncodableValue(EncodableList{"00:00:02", int64_t{10}, int64_t{20},
                                                   int64_t{30}, int64_t{40}, "CONNECTED"}));
}

TEST_F(EngineChannel, StatusWithoutListenerIsDroppedUntilSomeoneListensAgain) {
  std::vector<EncodableValue> events;
  auto subscription = uie::AppEventChannel(app(), kStatusChannelName)
                          .listen([&](const EncodableValue& event) { events.push_back(event); });
  Call("getConnectionState");
  // After cancelling, a posted status is discarded rather than kept for a later listener, which is
  // why only "00:00:02" arrives below.
  Await(subscription->cancel());
  plugin_->PostStatus("00:00:01", 1, 1, 1, 1, "CONNECTED");
  Call("getConnectionState");
  Settle();
  EXPECT_TRUE(events.empty());

  auto again = uie::AppEventChannel(app(), kStatusChannelName)
                   .listen([&](const EncodableValue& event) { events.push_back(event); });
  Call("getConnectionState");
  plugin_->PostStatus("00:00:02", 2, 2, 2, 2, "CONNECTED");
  Call("getConnectionState");
  ASSERT_TRUE(RunUntil([&] { return events.size() == 1; }));
  EXPECT_EQ(std::get<std::string>(std::get<EncodableList>(events[0])[0]), "00:00:02");
}

TEST_F(EngineChannel, WakeUpMessagesRunTheirDrainsAndNothingElse) {
  bool ran = false;
  plugin_->PostTask([&] { ran = true; });
  // Each ready message runs its drain and returns 0, while any other message id returns no value.
  EXPECT_EQ(plugin_->TopLevelWindowProcDelegate(0, kTasksReadyMessage, 0, 0), intptr_t{0});
  EXPECT_TRUE(ran);
  EXPECT_EQ(plugin_->TopLevelWindowProcDelegate(0, kStatusReadyMessage, 0, 0), intptr_t{0});
  EXPECT_FALSE(plugin_->TopLevelWindowProcDelegate(0, 0x001D, 0, 0).has_value());
}

TEST_F(EngineChannel, DestroyingTheEngineWaitsForARunningWorker) {
  std::atomic<bool> worker_left{false};
  std::atomic<bool> worker_started{false};
  // The test spins until the worker is inside its body, so destruction overlaps the 200 ms sleep.
  ASSERT_TRUE(plugin_->lifetime().StartWorker([&] {
    worker_started = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    worker_left = true;
  }));
  while (!worker_started) std::this_thread::yield();
  // Destroy returns only after the worker has left, and nulling engine_ keeps TearDown from
  // destroying it twice.
  UieEngineDestroy(engine_);
  engine_ = nullptr;
  EXPECT_TRUE(worker_left.load());
}

}  // namespace
}  // namespace tarn
