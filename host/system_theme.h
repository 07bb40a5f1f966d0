#pragma once

#include <optional>

#include "engine/os/registry.h"

class QWindow;

namespace qel::host {

constexpr char kPersonalizeKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr char kAppsUseLightTheme[] = "AppsUseLightTheme";
// The window property that stands for the title bar's dark-mode attribute.
constexpr char kDarkTitleBarProperty[] = "qelDarkTitleBar";

// Dark when the user's light-theme value is 0; no answer when unreadable.
std::optional<bool> DarkTitleBarFromRegistry(const tarn::os::Registry& registry);
// Leaves the window untouched when the value cannot be read.
void ApplySystemTheme(QWindow* window, const tarn::os::Registry& registry);

}  // namespace qel::host
