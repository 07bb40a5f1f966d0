// The application's end of the UI engine's messenger, installed once by the
// application's entry point and read by everything that talks over a
// channel.
#pragma once

#include <optional>

#include "uiengine/channels.h"

namespace qel::app_messenger {

void install(UieMessengerRef messenger);  // nullptr uninstalls
// None before the entry installed one.
std::optional<uie::BinaryMessenger> get();

}  // namespace qel::app_messenger
