/*
 * Binds the C messenger to C++ callbacks and builds method and event channels on it. Send boxes a
 * reply callback on the heap for the C side, and the trampoline frees it after its reply. Message
 * handlers live in a static store keyed by messenger and channel, so the C side can hold raw
 * pointers to them. A MethodResult shares its pending response with every copy Share makes, and an
 * EventChannel routes listen and cancel calls to a stream handler.
 */
#include "uiengine/channels.h"

#include <cstdio>
#include <map>

namespace uie {
namespace {

struct ReplyBox {
  BinaryMessenger::Reply reply;
};

void ReplyTrampoline(const uint8_t* data, size_t size, void* user_data) {
  // The box is freed here, after its one reply.
  std::unique_ptr<ReplyBox> box(static_cast<ReplyBox*>(user_data));
  if (box->reply) box->reply(data, size);
}

void MessageTrampoline(UieMessengerRef, const char*, const uint8_t* data, size_t size,
                       UieResponseHandle* response, void* user_data) {
  (*static_cast<BinaryMessenger::Handler*>(user_data))(data, size, response);
}

// Handlers are owned per messenger end and channel so that replacing one
// frees the old.
std::map<std::pair<UieMessengerRef, std::string>, std::unique_ptr<BinaryMessenger::Handler>>&
HandlerStore() {
  static std::map<std::pair<UieMessengerRef, std::string>,
                  std::unique_ptr<BinaryMessenger::Handler>>
      store;
  return store;
}

}  // namespace

void BinaryMessenger::Send(const std::string& channel, const ByteBuffer& message,
                           Reply reply) const {
  // Nothing is kept for a message whose reply nobody waits for: the
  // messenger may go before it answers.
  if (!reply) {
    UieMessengerSend(messenger_, channel.c_str(), message.data(), message.size(), nullptr, nullptr);
    return;
  }
  auto* box = new ReplyBox{std::move(reply)};
  // A failed send is taken to mean no reply will come, so the box is freed here instead.
  if (!UieMessengerSend(messenger_, channel.c_str(), message.data(), message.size(),
                        ReplyTrampoline, box)) {
    delete box;
  }
}

void BinaryMessenger::SetMessageHandler(const std::string& channel, Handler handler) const {
  auto& store = HandlerStore();
  const auto key = std::make_pair(messenger_, channel);
  if (!handler) {
    // The C callback is cleared before the handler is freed, so it never points at freed memory.
    UieMessengerSetCallback(messenger_, channel.c_str(), nullptr, nullptr);
    store.erase(key);
    return;
  }
  auto owned = std::make_unique<Handler>(std::move(handler));
  // The new handler is registered before the assignment frees the old one, so the C side always
  // points at a live handler.
  UieMessengerSetCallback(messenger_, channel.c_str(), MessageTrampoline, owned.get());
  store[key] = std::move(owned);
}

void BinaryMessenger::Respond(UieResponseHandle* response, const ByteBuffer& data) const {
  UieMessengerSendResponse(messenger_, response, data.data(), data.size());
}

void MethodResult::Answer(const ByteBuffer& data) {
  // Copies made by Share hold this same state; the first answer clears the response, and any later
  // one is logged and dropped.
  if (pending_->response == nullptr) {
    std::fprintf(stderr, "uiengine: a method result was answered twice\n");
    return;
  }
  pending_->messenger.Respond(pending_->response, data);
  pending_->response = nullptr;
}

std::unique_ptr<MethodResult> MethodResult::Share() const {
  return std::unique_ptr<MethodResult>(new MethodResult(pending_));
}

void MethodResult::Success(const EncodableValue& value) {
  Answer(StandardMethodCodec::EncodeSuccessEnvelope(value));
}

void MethodResult::Error(const std::string& code, const std::string& message,
                         const EncodableValue& details) {
  Answer(StandardMethodCodec::EncodeErrorEnvelope(code, message, details));
}

void MethodResult::NotImplemented() { Answer(ByteBuffer()); }

void MethodChannel::SetMethodCallHandler(Handler handler) const {
  if (!handler) {
    messenger_.SetMessageHandler(name_, nullptr);
    return;
  }
  BinaryMessenger messenger = messenger_;
  messenger_.SetMessageHandler(
      name_, [messenger, handler = std::move(handler)](const uint8_t* data, size_t size,
                                                      UieResponseHandle* response) {
        auto result = std::make_unique<MethodResult>(messenger, response);
        MethodCall call;
        try {
          call = StandardMethodCodec::DecodeMethodCall(data, size);
        } catch (const std::exception& error) {
          // Also std::bad_alloc: outside input never ends the process.
          result->Error("bad_call", error.what());
          return;
        }
        // The copy shares the response, so if the handler throws after taking result away, an
        // unanswered call still gets an error.
        const auto fallback = result->Share();
        try {
          handler(call, std::move(result));
        } catch (const std::exception& error) {
          if (!fallback->answered()) fallback->Error("internal_error", error.what());
        }
      });
}

void EventSink::Success(const EncodableValue& event) const {
  // Events go out as plain messages with no reply callback, so nothing is kept per event.
  messenger_.Send(channel_, StandardMethodCodec::EncodeSuccessEnvelope(event));
}

void EventSink::Error(const std::string& code, const std::string& message,
                      const EncodableValue& details) const {
  messenger_.Send(channel_, StandardMethodCodec::EncodeErrorEnvelope(code, message, details));
}

// The empty message is what listening subscribers take as end of stream.
void EventSink::EndOfStream() const { messenger_.Send(channel_, ByteBuffer()); }

void EventChannel::SetStreamHandler(std::unique_ptr<StreamHandler> handler) const {
  // Shared ownership keeps the lambda copyable, which std::function needs; a captured unique_ptr
  // would not be.
  std::shared_ptr<StreamHandler> shared(std::move(handler));
  const BinaryMessenger messenger = messenger_;
  const std::string name = name_;
  MethodChannel(messenger_, name_)
      .SetMethodCallHandler([shared, messenger, name](const MethodCall& call,
                                                      std::unique_ptr<MethodResult> result) {
        std::unique_ptr<StreamHandlerError> error;
        if (call.method == "listen") {
          // Each listen gets a fresh sink sending on this channel.
          error = shared->OnListen(call.arguments, std::make_unique<EventSink>(messenger, name));
        } else if (call.method == "cancel") {
          error = shared->OnCancel(call.arguments);
        } else {
          result->NotImplemented();
          return;
        }
        if (error) {
          result->Error(error->code, error->message, error->details);
        } else {
          result->Success();
        }
      });
}

}  // namespace uie
