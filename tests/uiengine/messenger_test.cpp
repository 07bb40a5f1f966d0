/*
 * Each fixture test creates an engine, sets a handler on its platform messenger and reaches it
 * from the app messenger, whose AppMethodChannel and AppEventChannel return coroutines. RunUntil
 * and Await spin the event loop until the condition holds or the awaited task ends. The tests pin
 * delivery and reply order, and check that replies arrive only through the event loop. They also
 * cover how errors, missing handlers and thrown exceptions reach the caller, how event streams are
 * replaced and cancelled, and what happens to calls still in flight when the engine is destroyed.
 */
#include <gtest/gtest.h>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/event_loop/run_until.h"
#include "uiengine/app_channels.h"
#include "uiengine/channels.h"

namespace uie {
namespace {

using qel::testing::Await;
using qel::testing::RunUntil;
using qel::testing::Settle;

class MessengerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::testing::EnsureApplication();
    engine_ = UieEngineCreate();
  }
  void TearDown() override {
    Settle();
    UieEngineDestroy(engine_);
  }
  BinaryMessenger platform() const { return BinaryMessenger(UieEngineGetMessenger(engine_)); }
  BinaryMessenger app() const { return BinaryMessenger(UieEngineGetAppMessenger(engine_)); }

  UieEngineRef engine_ = nullptr;
};

TEST_F(MessengerTest, CallsArriveInOrderAndRepliesComeBackInOrder) {
  std::vector<std::string> handled;
  MethodChannel(platform(), "order").SetMethodCallHandler(
      [&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        handled.push_back(call.method);
        result->Success(call.method + "!");
      });
  AppMethodChannel channel(app(), "order");
  std::vector<std::string> replies;
  // The name is a by-value parameter, so each coroutine keeps its own copy across the suspension.
  // replies and channel are declared before tasks and so outlive them.
  auto call = [&](std::string name) -> QCoro::Task<void> {
    EncodableValue reply = co_await channel.invokeMethod(name);
    replies.push_back(std::get<std::string>(reply));
  };
  std::vector<QCoro::Task<void>> tasks;
  // Starting the tasks sends m0 to m19 in that order, and the vector keeps each task alive until
  // its reply.
  for (int i = 0; i < 20; ++i) tasks.push_back(call("m" + std::to_string(i)));
  // Nothing is delivered inside the caller.
  EXPECT_TRUE(handled.empty());
  ASSERT_TRUE(RunUntil([&] { return replies.size() == 20; }));
  // Index i of both vectors must hold the i-th call, so delivery and replies both follow send
  // order.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(handled[i], "m" + std::to_string(i));
    EXPECT_EQ(replies[i], "m" + std::to_string(i) + "!");
  }
}

TEST_F(MessengerTest, ReplyNeverResumesTheCallerInsideTheHandler) {
  bool in_handler = false;
  bool resumed_in_handler = false;
  MethodChannel(platform(), "sync").SetMethodCallHandler(
      [&](const MethodCall&, std::unique_ptr<MethodResult> result) {
        in_handler = true;
        // The answer is given synchronously inside the handler, yet the caller must resume only
        // later, after in_handler is false again.
        result->Success(1);
        in_handler = false;
      });
  AppMethodChannel channel(app(), "sync");
  bool done = false;
  auto body = [&]() -> QCoro::Task<void> {
    co_await channel.invokeMethod("x");
    resumed_in_handler = in_handler;
    done = true;
  };
  auto task = body();
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_FALSE(resumed_in_handler);
}

TEST_F(MessengerTest, ErrorsAndMissingHandlersBecomeExceptions) {
  MethodChannel(platform(), "errors").SetMethodCallHandler(
      [](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        if (call.method == "fail")
          result->Error("bad_args", "config is required", EncodableValue(3));
        else
          result->NotImplemented();
      });
  AppMethodChannel errors(app(), "errors");
  AppMethodChannel nobody(app(), "nobody");

  try {
    Await(errors.invokeMethod("fail"));
    FAIL() << "no exception";
  } catch (const PlatformException& error) {
    EXPECT_EQ(error.code, "bad_args");
    EXPECT_EQ(error.message, "config is required");
    EXPECT_EQ(error.details, EncodableValue(3));
  }
  // NotImplemented from a handler and a channel with no handler at all both surface as
  // MissingPluginException.
  EXPECT_THROW(Await(errors.invokeMethod("other")), MissingPluginException);
  EXPECT_THROW(Await(nobody.invokeMethod("any")), MissingPluginException);
}

TEST_F(MessengerTest, UndecodableCallGetsAnErrorReply) {
  MethodChannel(platform(), "raw").SetMethodCallHandler(
      [](const MethodCall&, std::unique_ptr<MethodResult> result) { result->Success(); });
  ByteBuffer reply;
  bool done = false;
  // The raw bytes 7, 9 go through the messenger without the method codec. The handler would answer
  // with success, so the bad_call reply shows that the call was refused before reaching it.
  app().Send("raw", ByteBuffer{7, 9}, [&](const uint8_t* data, size_t size) {
    reply.assign(data, data + size);
    done = true;
  });
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_EQ(StandardMethodCodec::DecodeEnvelope(reply.data(), reply.size()).code, "bad_call");
}

TEST_F(MessengerTest, HandlerThatThrowsGetsAnErrorReplyUnlessItAnswered) {
  MethodChannel(platform(), "throws").SetMethodCallHandler(
      [](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        // answered replies and then falls through to the runtime_error below. That exception must
        // not replace the reply already given, so the caller gets first.
        if (call.method == "answered") result->Success("first");
        if (call.method == "memory") throw std::bad_alloc();
        throw std::runtime_error("handler broke");
      });
  AppMethodChannel channel(app(), "throws");
  struct Case {
    const char* method;
    const char* message;
  };
  for (const Case& c : {Case{"memory", "std::bad_alloc"}, Case{"other", "handler broke"}}) {
    try {
      Await(channel.invokeMethod(c.method));
      ADD_FAILURE() << c.method << ": no exception";
    } catch (const PlatformException& error) {
      // Both exceptions become internal_error, with their what() text as the message.
      EXPECT_EQ(error.code, "internal_error") << c.method;
      EXPECT_EQ(error.message, c.message) << c.method;
    }
  }
  EXPECT_EQ(Await(channel.invokeMethod("answered")), EncodableValue("first"));
}

class RecordingStream {
 public:
  std::unique_ptr<EventSink> sink;
  int listens = 0;
  int cancels = 0;
  // Each call builds a handler whose callbacks count listens and cancels and keep the sink from
  // the latest listen, so the test can push events through it.
  std::unique_ptr<StreamHandler> Handler() {
    return std::make_unique<StreamHandlerFunctions>(
        [this](const EncodableValue&, std::unique_ptr<EventSink> new_sink) {
          ++listens;
          sink = std::move(new_sink);
          return std::unique_ptr<StreamHandlerError>();
        },
        [this](const EncodableValue&) {
          ++cancels;
          sink.reset();
          return std::unique_ptr<StreamHandlerError>();
        });
  }
};

TEST_F(MessengerTest, EventStreamDeliversUntilCancelled) {
  RecordingStream stream;
  EventChannel(platform(), "events").SetStreamHandler(stream.Handler());
  AppEventChannel channel(app(), "events");
  std::vector<EncodableValue> first;
  std::vector<EncodableValue> second;
  auto one = channel.listen([&](const EncodableValue& event) { first.push_back(event); });
  ASSERT_TRUE(RunUntil([&] { return stream.listens == 1; }));
  stream.sink->Success(1);
  ASSERT_TRUE(RunUntil([&] { return first.size() == 1; }));

  // A second listener takes over: the first hears nothing more.
  auto two = channel.listen([&](const EncodableValue& event) { second.push_back(event); });
  // The second listen reaches the platform handler again, and its sink replaces the first.
  ASSERT_TRUE(RunUntil([&] { return stream.listens == 2; }));
  stream.sink->Success(2);
  ASSERT_TRUE(RunUntil([&] { return second.size() == 1; }));
  EXPECT_EQ(first.size(), 1u);

  // Cancelling the replaced one changes nothing for the live one.
  Await(one->cancel());
  EXPECT_EQ(stream.cancels, 0);
  Await(two->cancel());
  EXPECT_EQ(stream.cancels, 1);
  EXPECT_FALSE(two->active());
}

TEST_F(MessengerTest, EventsSentBeforeCancelArrivesAreDroppedAfterCancel) {
  RecordingStream stream;
  EventChannel(platform(), "late").SetStreamHandler(stream.Handler());
  AppEventChannel channel(app(), "late");
  int events = 0;
  auto subscription = channel.listen([&](const EncodableValue&) { ++events; });
  ASSERT_TRUE(RunUntil([&] { return stream.listens == 1; }));
  // The event is sent before the cancel. Once the cancel has completed, nothing may reach the
  // callback, which Settle then confirms.
  stream.sink->Success(1);
  Await(subscription->cancel());
  Settle();
  EXPECT_EQ(events, 0);
}

// The messenger ends every call still waiting for its reply when it goes:
// the caller resumes once, with the answer it was given, else as for a
// method nobody handles, and nothing of the call stays behind.
TEST(MessengerTeardownTest, OutstandingCallsEndWhenTheMessengerGoes) {
  qel::testing::EnsureApplication();
  struct Case {
    const char* name;
    bool delivered;  // the handler holds the call at teardown
    bool answered;   // and has answered it, the reply still queued
    std::optional<std::string> expected;  // none: MissingPluginException
  };
  for (const Case& c : {Case{"sent, not yet delivered", false, false, std::nullopt},
                        Case{"held unanswered", true, false, std::nullopt},
                        Case{"answered, reply still queued", true, true, "late"}}) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh engine, since each case ends by destroying it.
    UieEngineRef engine = UieEngineCreate();
    std::unique_ptr<MethodResult> held;
    MethodChannel(BinaryMessenger(UieEngineGetMessenger(engine)), "held")
        .SetMethodCallHandler([&held](const MethodCall&, std::unique_ptr<MethodResult> result) {
          held = std::move(result);
        });
    AppMethodChannel channel(BinaryMessenger(UieEngineGetAppMessenger(engine)), "held");
    int resumed = 0;
    bool missing = false;
    std::optional<std::string> value;
    auto call = [&]() -> QCoro::Task<void> {
      try {
        value = std::get<std::string>(co_await channel.invokeMethod("getConnectionState"));
      } catch (const MissingPluginException&) {
        missing = true;
      }
      ++resumed;
    };
    QCoro::Task<void> task = call();
    // In the held cases, this waits until the handler has taken the result, so the call is no
    // longer merely queued.
    if (c.delivered) ASSERT_TRUE(RunUntil([&] { return held != nullptr; }));
    // Success queues the reply, but no event loop runs before the engine is destroyed, so the
    // caller has not resumed yet.
    if (c.answered) held->Success("late");
    // The plug-ins go first and drop what they hold.
    held.reset();
    UieEngineDestroy(engine);
    // Destruction resumes the caller exactly once and finishes the task: with late when the call
    // was answered, else through MissingPluginException.
    EXPECT_EQ(resumed, 1);
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(value, c.expected);
    EXPECT_EQ(missing, !c.expected.has_value());
  }
}

TEST(MessengerTeardownTest, ReplyRecordsAreFreedAndSendsFromAReplyAnswered) {
  qel::testing::EnsureApplication();
  UieEngineRef engine = UieEngineCreate();
  const BinaryMessenger app(UieEngineGetAppMessenger(engine));
  // Both reply callbacks capture token. After the local copy is reset, watch expires only once the
  // messenger has destroyed every stored callback.
  auto token = std::make_shared<int>(0);
  const std::weak_ptr<int> watch = token;
  std::vector<std::string> replies;
  // Nothing handles unheard, and no event loop runs before destruction, so this reply comes, with
  // size 0, during UieEngineDestroy.
  app.Send("unheard", ByteBuffer{1}, [&, token](const uint8_t*, size_t size) {
    replies.push_back("first " + std::to_string(size));
    // A sender that tries again from its reply is answered too.
    app.Send("unheard", ByteBuffer{2}, [&, token](const uint8_t*, size_t again) {
      replies.push_back("again " + std::to_string(again));
    });
  });
  token.reset();
  UieEngineDestroy(engine);
  // The send made from inside the first reply during teardown is answered as well, also empty.
  EXPECT_EQ(replies, (std::vector<std::string>{"first 0", "again 0"}));
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace uie
