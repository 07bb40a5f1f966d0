/*
 * Wraps the keepalive method channel so that neither sends nor queries ever throw: without a
 * messenger nothing goes out, and every failure is swallowed.
 */
#include "app/services/platform/keepalive_client.h"

#include "app/core/messenger/app_messenger.h"

namespace qel {

KeepaliveClient::KeepaliveClient() {
  // With no installed messenger the channel stays empty, and each call returns at once.
  if (auto messenger = app_messenger::get()) channel_.emplace(*messenger, kChannel);
}

KeepaliveClient::KeepaliveClient(const uie::BinaryMessenger& messenger)
    : channel_(std::in_place, messenger, kChannel) {}

QCoro::Task<void> KeepaliveClient::send(std::string method, uie::EncodableValue arguments) {
  if (!channel_) co_return;
  try {
    co_await channel_->invokeMethod(std::move(method), std::move(arguments));
  } catch (...) {
    // The host keeps nothing; a failed offer changes nothing for us.
  }
}

QCoro::Task<std::optional<uie::EncodableValue>> KeepaliveClient::query(std::string method) {
  if (!channel_) co_return std::nullopt;
  try {
    co_return co_await channel_->invokeMethod(std::move(method));
  } catch (...) {
    // A failed query reads the same as no answer.
    co_return std::nullopt;
  }
}

}  // namespace qel
