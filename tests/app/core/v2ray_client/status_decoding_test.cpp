/*
 * Checks how the V2ray facade turns status events from the scripted engine into V2RayStatus
 * callbacks, and which events print a failure line to the captured console. A table gives each
 * event together with the status it must produce or no callback, and whether a parse-failure line
 * is expected. deliver() follows each event with a marker status and waits for it, so a case that
 * yields no callback still ends at a known point. Further tests cover a throwing callback, a
 * stream error, dropping the callback on destroy or detach, a second initialize cancelling the
 * first subscription, and a failed initialize.
 */
#include <limits>

#include "app/core/v2ray/vantle_v2ray.h"
#include "client_fixture.h"

namespace qel {
namespace {

using testing::Await;
using testing::consoleLines;
using testing::RunUntil;
using testing::Settle;
using uie::EncodableList;
using uie::EncodableMap;
using uie::EncodableValue;

// The line for an event that cannot be decoded starts with this. The throwing-callback test shows
// that callback exceptions are printed under the same prefix.
constexpr const char* kParseFailure = "[V2Ray] Failed to parse status event: ";

struct DecodeCase {
  const char* name;
  EncodableValue event;
  std::optional<V2RayStatus> expected;  // none: no callback
  bool printsFailure;
};

// Rules traced by the cases: five values give no callback and print nothing, and values past the
// sixth are ignored. A null text position falls back to "00:00:00" or "DISCONNECTED", and a null
// number falls back to 0. Numbers given as text are parsed, so "11" becomes 11 and "-3" becomes
// -3. Text that does not parse becomes 0, and so does text that overflows int64, such as
// "99999999999999999999".
std::vector<DecodeCase> decodeCases() {
  const int64_t big = std::numeric_limits<int64_t>::max();
  // More rules: a real, a bool, a map or the text "1.5" in a number position becomes 0, while
  // int64 max is kept whole. A number in a text position becomes its text, so 7 gives "7". A null
  // event is skipped silently, while a map or a plain string event prints the failure line.
  return {
      {"six_values", EncodableList{"00:01:02", 10, 20, 300, 400, "CONNECTED"},
       V2RayStatus{"00:01:02", 10, 20, 300, 400, "CONNECTED"}, false},
      {"five_values", EncodableList{"00:01:02", 10, 20, 300, 400}, std::nullopt, false},
      {"nulls_texts_and_real", EncodableList{EncodableValue(), EncodableValue(), "x", 5, 6.5,
                                             EncodableValue()},
       V2RayStatus{"00:00:00", 0, 0, 5, 0, "DISCONNECTED"}, false},
      {"texts_large_and_extra",
       EncodableList{"d", "11", EncodableValue(big), "99999999999999999999", "-3", "CONNECTING",
                     "seventh"},
       V2RayStatus{"d", 11, big, 0, -3, "CONNECTING"}, false},
      {"other_types_as_text", EncodableList{7, true, 1.0, "1.5", EncodableMap{}, 3},
       V2RayStatus{"7", 0, 0, 0, 0, "3"}, false},
      {"null_event", EncodableValue(), std::nullopt, false},
      {"map_event", EncodableMap{{"state", "CONNECTED"}}, std::nullopt, true},
      {"text_event", "CONNECTED", std::nullopt, true},
  };
}

class StatusDecodingTest : public testing::V2rayClientTest {
 protected:
  // Initializes a facade that records every status it is handed.
  std::unique_ptr<V2ray> listeningFacade(std::function<void(const V2RayStatus&)> extra = nullptr) {
    // initializeV2Ray is scripted before the facade exists, and initialize() is awaited so the
    // subscription is live before any event is sent.
    engine().succeed(MethodChannelVantleV2ray::kMethodChannel, "initializeV2Ray", true);
    auto facade = std::make_unique<V2ray>([this, extra](const V2RayStatus& status) {
      // The status is recorded before extra runs, so it is kept even when extra throws.
      received_.push_back(status);
      if (extra) extra(status);
    });
    Await(facade->initialize());
    return facade;
  }
  // Emits the event and a marker, and waits for the marker.
  void deliver(const EncodableValue& event) {
    // The marker is a valid six-value list, so it always produces a callback. Events arrive in
    // order, so once the marker is seen, the event before it has been fully handled. The marker is
    // then popped, leaving only what the event itself produced.
    const size_t before = received_.size();
    engine().sendEvent(event);
    engine().sendEvent(EncodableList{"marker", 0, 0, 0, 0, "MARKER"});
    ASSERT_TRUE(RunUntil([&] {
      return received_.size() > before && received_.back().state == "MARKER";
    }));
    received_.pop_back();
  }
  std::vector<V2RayStatus> received_;
};

TEST_F(StatusDecodingTest, DecodesEachEventByTheRules) {
  auto facade = listeningFacade();
  for (const auto& c : decodeCases()) {
    SCOPED_TRACE(c.name);
    // Both records are reset per case, so each case is judged only on its own event.
    received_.clear();
    consoleLines().clear();
    deliver(c.event);
    if (c.expected) {
      ASSERT_EQ(received_.size(), 1u);
      EXPECT_EQ(received_[0], *c.expected);
    } else {
      EXPECT_TRUE(received_.empty());
    }
    if (c.printsFailure) {
      ASSERT_EQ(consoleLines().size(), 1u);
      // rfind with position 0 is a starts-with test on the line.
      EXPECT_EQ(consoleLines()[0].rfind(kParseFailure, 0), 0u) << consoleLines()[0];
    } else {
      EXPECT_TRUE(consoleLines().empty());
    }
  }
}

TEST_F(StatusDecodingTest, ThrowingCallbackIsPrintedAndTheNextEventStillArrives) {
  bool thrown = false;
  auto facade = listeningFacade([&](const V2RayStatus& status) {
    // Throws only on the first CONNECTED status. The printed line is the prefix followed by the
    // exception's message, and the second identical event still arrives.
    if (status.state == "CONNECTED" && !thrown) {
      thrown = true;
      throw std::runtime_error("screen gone");
    }
  });
  const EncodableValue good = EncodableList{"00:00:01", 1, 2, 3, 4, "CONNECTED"};
  deliver(good);
  deliver(good);
  ASSERT_EQ(received_.size(), 2u);
  EXPECT_EQ(received_[0], received_[1]);
  ASSERT_EQ(consoleLines().size(), 1u);
  EXPECT_EQ(consoleLines()[0], std::string(kParseFailure) + "screen gone");
}

TEST_F(StatusDecodingTest, StreamErrorIsPrintedAndTheSubscriptionStays) {
  auto facade = listeningFacade();
  // A stream error prints one line in PlatformException(code, message) form. The event sent
  // afterwards proves the subscription survived the error.
  engine().sendStreamError("boom", "traffic monitor failed");
  deliver(EncodableList{"00:00:01", 1, 2, 3, 4, "CONNECTED"});
  EXPECT_EQ(received_.size(), 1u);
  ASSERT_EQ(consoleLines().size(), 1u);
  EXPECT_EQ(consoleLines()[0],
            "[V2Ray] Event stream error: PlatformException(boom, traffic monitor failed)");
}

TEST_F(StatusDecodingTest, AFacadeGoneOrDetachedLetsItsCallbackGoAndHearsNoLateEvent) {
  engine().succeed(MethodChannelVantleV2ray::kMethodChannel, "initializeV2Ray", true);
  for (const bool destroyed : {true, false}) {
    SCOPED_TRACE(destroyed ? "destroyed" : "detached");
    int calls = 0;
    // Stands for what a screen's callback holds.
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    auto facade = std::make_unique<V2ray>([&calls, held](const V2RayStatus&) { ++calls; });
    held.reset();
    Await(facade->initialize());
    engine().sendEvent(EncodableList{"00:00:01", 1, 2, 3, 4, "CONNECTED"});
    ASSERT_TRUE(RunUntil([&] { return calls == 1; }));
    if (destroyed) {
      facade.reset();
    } else {
      facade->detach();
    }
    EXPECT_TRUE(watch.expired());
    engine().sendEvent(EncodableList{"00:00:02", 0, 0, 3, 4, "DISCONNECTED"});
    // The predicate is never true, so this just runs the event loop for the given limit, giving a
    // late event time to arrive.
    RunUntil([] { return false; }, 100);
    EXPECT_EQ(calls, 1);
  }
}

TEST_F(StatusDecodingTest, SecondInitializeCancelsBeforeListeningAndDecodesOnce) {
  // The engine log shows the second initialize cancels the first subscription before listening
  // again. Only the second callback hears the event, and Settle gives any stray delivery to the
  // first a chance to show up.
  engine().succeed(MethodChannelVantleV2ray::kMethodChannel, "initializeV2Ray", EncodableValue());
  std::vector<std::string> first;
  std::vector<std::string> second;
  V2ray one([&](const V2RayStatus& status) { first.push_back(status.state); });
  V2ray two([&](const V2RayStatus& status) { second.push_back(status.state); });
  Await(one.initialize());
  Await(two.initialize());
  EXPECT_EQ(engine().log(), (std::vector<std::string>{"listen", "initializeV2Ray", "cancel",
                                                      "listen", "initializeV2Ray"}));
  engine().sendEvent(EncodableList{"00:00:01", 1, 2, 3, 4, "CONNECTED"});
  ASSERT_TRUE(RunUntil([&] { return !second.empty(); }));
  Settle();
  EXPECT_EQ(second, std::vector<std::string>{"CONNECTED"});
  EXPECT_TRUE(first.empty());
  const auto arguments = engine().argumentsOf("initializeV2Ray");
  ASSERT_EQ(arguments.size(), 2u);
  // The first initialize sends a fixed map of notification icon and identifier settings.
  EXPECT_EQ(arguments[0], (EncodableValue(EncodableMap{
                              {"notificationIconResourceType", "mipmap"},
                              {"notificationIconResourceName", "ic_launcher"},
                              {"providerBundleIdentifier", "tavo.qel"},
                              {"groupIdentifier", "group.tavo.qel"},
                          })));
}

TEST_F(StatusDecodingTest, FailedInitializeStillKeepsTheNewSubscription) {
  // initialize() rethrows the engine's error, but the subscription started before the call stays,
  // so the later event is still delivered.
  engine().on(MethodChannelVantleV2ray::kMethodChannel, "initializeV2Ray",
              [](const EncodableValue&, uie::MethodResult& result) {
                result.Error("no_admin", "administrator rights are required");
              });
  V2ray facade([&](const V2RayStatus& status) { received_.push_back(status); });
  EXPECT_THROW(Await(facade.initialize()), uie::PlatformException);
  deliver(EncodableList{"00:00:01", 1, 2, 3, 4, "CONNECTED"});
  EXPECT_EQ(received_.size(), 1u);
}

}  // namespace
}  // namespace qel
