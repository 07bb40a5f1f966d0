#include "app/core/messenger/app_messenger.h"

namespace qel::app_messenger {
namespace {

UieMessengerRef& installed() {
  static UieMessengerRef messenger = nullptr;
  return messenger;
}

}  // namespace

void install(UieMessengerRef messenger) { installed() = messenger; }

std::optional<uie::BinaryMessenger> get() {
  if (!installed()) return std::nullopt;
  return uie::BinaryMessenger(installed());
}

}  // namespace qel::app_messenger
