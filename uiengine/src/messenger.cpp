/*
 * Joins the platform end and the application end. Each end has its own channel-to-handler map, and
 * a Send from one side is queued to the other side's handler. A send that wants a reply gets an id
 * from last_send_ and an AwaitedReply record. The handler's response handle carries that id back
 * to Respond, which stores the answer and queues Finish; Finish runs the reply callback and drops
 * the record, and the destructor drains every remaining record through it.
 */
#include <QCoreApplication>
#include <QMetaObject>

#include "internal.h"

namespace uie::internal {

MessengerHub::MessengerHub() {
  ends_[0] = UieMessenger{this, 0};
  ends_[1] = UieMessenger{this, 1};
}

MessengerHub::~MessengerHub() {
  // Nothing is delivered any more. Every sender still waiting hears the
  // answer it was given, else the empty reply of an unhandled message; one
  // that sends again from its reply is answered the same way.
  closing_ = true;
  for (UieResponseHandle* response : open_responses_) delete response;
  open_responses_.clear();
  while (!awaited_.empty()) Finish(awaited_.begin()->first);
}

// Replaces any existing handler for the channel; a null callback removes it, and removing a
// channel that has no handler does nothing.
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
  uint64_t send = 0;
  if (reply != nullptr) {
    // Ids start at 1, so 0 means no reply is awaited.
    send = ++last_send_;
    awaited_.emplace(send, AwaitedReply{reply, user_data, std::nullopt});
  }
  // While the hub is closing nothing is queued; the record just added is finished by the
  // destructor's loop, so the reply still runs.
  if (closing_) return send != 0;
  const int to_side = 1 - side;
  const bool queued = QMetaObject::invokeMethod(
      this,
      [this, to_side, channel, message = std::move(message), send] {
        Deliver(to_side, channel, message, send);
      },
      Qt::QueuedConnection);
  // With no queued delivery no reply can come, so the record is dropped; erasing id 0 does
  // nothing.
  if (!queued) awaited_.erase(send);
  return queued;
}

void MessengerHub::Deliver(int to_side, const std::string& channel,
                           const std::vector<uint8_t>& message, uint64_t send) {
  auto found = callbacks_[to_side].find(channel);
  if (found == callbacks_[to_side].end()) {
    // Nobody listens: the sender gets the empty reply.
    Respond(new UieResponseHandle{send}, {});
    return;
  }
  auto* response = new UieResponseHandle{send};
  open_responses_.insert(response);
  // Copied before the call, because the handler may replace or remove its own entry.
  const Callback callback = found->second;
  callback.function(&ends_[to_side], channel.c_str(), message.data(), message.size(), response,
                    callback.user_data);
}

void MessengerHub::Respond(UieResponseHandle* response, std::vector<uint8_t> data) {
  // Taken out of the open set before the delete, so the destructor does not free it a second time.
  open_responses_.erase(response);
  const uint64_t send = response->send;
  delete response;
  auto found = awaited_.find(send);
  // There is no record for id 0 or for an id already finished, and the answer is then dropped.
  if (found == awaited_.end()) return;
  found->second.answer = std::move(data);
  // Finish is queued rather than called, so a reply never runs inside UieMessengerSendResponse.
  QMetaObject::invokeMethod(this, [this, send] { Finish(send); }, Qt::QueuedConnection);
}

void MessengerHub::Finish(uint64_t send) {
  auto found = awaited_.find(send);
  if (found == awaited_.end()) return;
  // Moved out and erased before the call, so a reply that sends again makes a fresh record and
  // cannot see this one.
  AwaitedReply awaited = std::move(found->second);
  awaited_.erase(found);
  const std::vector<uint8_t> data = awaited.answer.value_or(std::vector<uint8_t>());
  awaited.reply(data.data(), data.size(), awaited.user_data);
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
