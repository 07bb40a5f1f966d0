/*
 * Client-side method and event channels built on coroutines. SendAndAwait turns a messenger send
 * with a reply callback into an awaitable task, and invokeMethod maps the decoded envelope to a
 * value or an exception. listen installs the event handler, records the subscription as the live
 * one for its messenger and channel, then sends listen. Release and cancel undo that only while
 * the subscription is still the live one, and a shared alive flag makes handlers already installed
 * ignore deliveries once it is released.
 */
#include "uiengine/app_channels.h"

#include <coroutine>
#include <cstdio>
#include <map>

namespace uie {
namespace {

// Resumes the awaiting coroutine from the reply callback, which the
// messenger always runs from the event loop, never inside the send.
struct PendingReply {
  ByteBuffer bytes;
  bool done = false;
  std::coroutine_handle<> waiter;
};

// Ready at once when the reply came before the co_await; otherwise the handle is kept for the
// reply callback to resume, and the bytes are moved out on resume.
struct ReplyAwaiter {
  std::shared_ptr<PendingReply> pending;
  bool await_ready() const noexcept { return pending->done; }
  void await_suspend(std::coroutine_handle<> handle) noexcept { pending->waiter = handle; }
  ByteBuffer await_resume() { return std::move(pending->bytes); }
};

// The live subscription of each channel, so that an old one being cancelled
// does not remove the handler of its replacement.
std::map<std::pair<UieMessengerRef, std::string>, const void*>& LiveSubscriptions() {
  static std::map<std::pair<UieMessengerRef, std::string>, const void*> live;
  return live;
}

}  // namespace

QCoro::Task<ByteBuffer> SendAndAwait(const BinaryMessenger& messenger, std::string channel,
                                     ByteBuffer message) {
  auto pending = std::make_shared<PendingReply>();
  // The callback shares ownership of pending; waiter is set only once the coroutine has suspended,
  // so a reply arriving earlier just marks it done.
  messenger.Send(channel, message, [pending](const uint8_t* data, size_t size) {
    pending->bytes.assign(data, data + size);
    pending->done = true;
    if (pending->waiter) pending->waiter.resume();
  });
  ReplyAwaiter awaiter{pending};
  ByteBuffer reply = co_await awaiter;
  co_return reply;
}

QCoro::Task<EncodableValue> AppMethodChannel::invokeMethod(std::string method,
                                                           EncodableValue arguments) const {
  // Locals, not temporaries, around co_await: this compiler destroys some
  // temporaries of a co_await expression twice.
  const BinaryMessenger messenger = messenger_;
  const std::string name = name_;
  const MethodCall call{method, std::move(arguments)};
  ByteBuffer request = StandardMethodCodec::EncodeMethodCall(call);
  ByteBuffer reply = co_await SendAndAwait(messenger, name, std::move(request));
  MethodReply decoded = StandardMethodCodec::DecodeEnvelope(reply.data(), reply.size());
  switch (decoded.kind) {
    case MethodReply::Kind::kSuccess:
      co_return std::move(decoded.value);
    case MethodReply::Kind::kError:
      throw PlatformException(decoded.code, decoded.message, decoded.value);
    case MethodReply::Kind::kNotImplemented:
      break;
  }
  // The empty reply, not-implemented, falls out of the switch and reports the channel and method
  // as lacking a plug-in.
  throw MissingPluginException(name, method);
}

AppEventChannel::Subscription::~Subscription() {
  // Only the live subscription tells the other side to cancel; with no reply callback nothing
  // waits on the answer.
  if (Release())
    messenger_.Send(name_, StandardMethodCodec::EncodeMethodCall(MethodCall{"cancel", {}}));
}

bool AppEventChannel::Subscription::Release() {
  if (!active_) return false;
  active_ = false;
  *alive_ = false;
  auto& live = LiveSubscriptions();
  auto found = live.find(std::make_pair(messenger_.raw(), name_));
  // A newer listen on the same messenger and channel owns the handler now; this one only stops its
  // own deliveries through the alive flag.
  if (found == live.end() || found->second != this) return false;
  live.erase(found);
  messenger_.SetMessageHandler(name_, nullptr);
  return true;
}

QCoro::Task<void> AppEventChannel::Subscription::cancel() {
  if (!Release()) co_return;
  // A failing cancel changes nothing for the caller: delivery already stopped.
  const BinaryMessenger messenger = messenger_;
  const std::string name = name_;
  const MethodCall call{"cancel", {}};
  ByteBuffer request = StandardMethodCodec::EncodeMethodCall(call);
  // The reply is awaited only so the task ends after the other side answers; its content is not
  // examined.
  ByteBuffer reply = co_await SendAndAwait(messenger, name, std::move(request));
}

std::unique_ptr<AppEventChannel::Subscription> AppEventChannel::listen(
    OnEvent onEvent, OnError onError, OnDone onDone, EncodableValue arguments) const {
  std::unique_ptr<Subscription> subscription(new Subscription(messenger_, name_));
  // Recorded before the handler goes in, replacing any earlier subscription, whose Release then
  // leaves this one's handler in place.
  LiveSubscriptions()[std::make_pair(messenger_.raw(), name_)] = subscription.get();
  std::shared_ptr<bool> alive = subscription->alive_;
  messenger_.SetMessageHandler(
      name_, [onEvent, onError, onDone, alive, messenger = messenger_](
                 const uint8_t* data, size_t size, UieResponseHandle* response) {
        messenger.Respond(response, ByteBuffer());
        if (!*alive) return;
        // An empty message is the end of the stream, as EventSink::EndOfStream sends it.
        if (size == 0) {
          if (onDone) onDone();
          return;
        }
        MethodReply event;
        try {
          event = StandardMethodCodec::DecodeEnvelope(data, size);
        } catch (const std::exception& error) {
          std::fprintf(stderr, "uiengine: undecodable event dropped: %s\n", error.what());
          return;
        }
        if (event.kind == MethodReply::Kind::kSuccess) {
          if (onEvent) onEvent(event.value);
        } else if (onError) {
          onError(PlatformException(event.code, event.message, event.value));
        }
      });
  const std::string name = name_;
  messenger_.Send(name_, StandardMethodCodec::EncodeMethodCall(MethodCall{"listen", arguments}),
                  [onError, alive, name](const uint8_t* data, size_t size) {
                    // A successful listen reply needs no action; errors and a missing stream
                    // handler reach onError unless the subscription is gone.
                    if (!onError || !*alive) return;
                    MethodReply reply;
                    try {
                      reply = StandardMethodCodec::DecodeEnvelope(data, size);
                    } catch (const std::exception& error) {
                      onError(PlatformException("error", error.what()));
                      return;
                    }
                    if (reply.kind == MethodReply::Kind::kError)
                      onError(PlatformException(reply.code, reply.message, reply.value));
                    else if (reply.kind == MethodReply::Kind::kNotImplemented)
                      onError(PlatformException("error", "No stream handler on " + name));
                  });
  return subscription;
}

}  // namespace uie
