// The application's end of the UI engine's messenger, installed once by the
// application's entry point and read by everything that talks over a
// channel.
#pragma once

#include <functional>
#include <optional>

#include "uiengine/channels.h"

namespace qel::app_messenger {

// Replacing or removing the installed messenger first withdraws it: what
// was made over it for the life of the process goes, newest first, while
// the messenger and the plug-ins behind it still live. Installing the
// messenger that is installed already changes nothing.
void install(UieMessengerRef messenger);  // nullptr uninstalls
// None before the entry installed one.
std::optional<uie::BinaryMessenger> get();
// Runs `release` once, when the messenger installed now is withdrawn.
void onWithdraw(std::function<void()> release);

}  // namespace qel::app_messenger
