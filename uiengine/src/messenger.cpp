#include <QCoreApplication>
#include <QMetaObject>

#include "internal.h"

namespace uie::internal {

MessengerHub::MessengerHub() {
  ends_[0] = UieMessenger{this, 0};
  ends_[1] = UieMessenger{this, 1};
}

MessengerHub::~MessengerHub() {
  for (UieResponseHandle* response : open_responses_) delete response;
}

void MessengerHub::SetCallback(int side, const std::string& channel,
                               UieMessageCallback callback, void* user_data) {
  if (callback == nullptr) {
    callbacks_[side].erase(channel);
  } else {
    callbacks_[side][channel] = Callback{callback, user_data};
  }
}

bool MessengerHub::Send(int side, const std::string& channel, std::vector<uint8_t> message,
                        UieReplyCallback reply, void* user_data) {
  const int to_side = 1 - side;
  return QMetaObject::invokeMethod(
      this,
      [this, to_side, channel, message = std::move(message), reply, user_data] {
        Deliver(to_side, channel, message, reply, user_data);
      },
      Qt::QueuedConnection);
}

void MessengerHub::Deliver(int to_side, const std::string& channel,
                           const std::vector<uint8_t>& message, UieReplyCallback reply,
                           void* user_data) {
  auto found = callbacks_[to_side].find(channel);
  if (found == callbacks_[to_side].end()) {
    // Nobody listens: the sender gets the empty reply.
    if (reply != nullptr) Respond(new UieResponseHandle{reply, user_data}, {});
    return;
  }
  auto* response = new UieResponseHandle{reply, user_data};
  open_responses_.insert(response);
  const Callback callback = found->second;
  callback.function(&ends_[to_side], channel.c_str(), message.data(), message.size(), response,
                    callback.user_data);
}

void MessengerHub::Respond(UieResponseHandle* response, std::vector<uint8_t> data) {
  open_responses_.erase(response);
  const UieReplyCallback reply = response->reply;
  void* user_data = response->user_data;
  delete response;
  if (reply == nullptr) return;
  QMetaObject::invokeMethod(
      this, [reply, user_data, data = std::move(data)] { reply(data.data(), data.size(), user_data); },
      Qt::QueuedConnection);
}

}  // namespace uie::internal

using uie::internal::MessengerHub;

extern "C" {

void UieMessengerSetCallback(UieMessengerRef messenger, const char* channel,
                             UieMessageCallback callback, void* user_data) {
  messenger->hub->SetCallback(messenger->side, channel, callback, user_data);
}

bool UieMessengerSend(UieMessengerRef messenger, const char* channel, const uint8_t* message,
                      size_t size, UieReplyCallback reply, void* user_data) {
  return messenger->hub->Send(messenger->side, channel,
                              std::vector<uint8_t>(message, message + size), reply, user_data);
}

void UieMessengerSendResponse(UieMessengerRef messenger, UieResponseHandle* response,
                              const uint8_t* data, size_t size) {
  messenger->hub->Respond(response, std::vector<uint8_t>(data, data + size));
}

}  // extern "C"
