/*
 * Reads the user's light-theme value and sets the window's dark title bar property from it.
 */
#include "host/system_theme.h"

#include <QVariant>
#include <QWindow>

namespace qel::host {

std::optional<bool> DarkTitleBarFromRegistry(const tarn::os::Registry& registry) {
  const auto light =
      registry.ReadDword(tarn::os::Hive::kCurrentUser, kPersonalizeKey, kAppsUseLightTheme);
  if (!light) return std::nullopt;
  // Any nonzero value counts as light, not only 1.
  return *light == 0;
}

void ApplySystemTheme(QWindow* window, const tarn::os::Registry& registry) {
  if (window == nullptr) return;
  if (const auto dark = DarkTitleBarFromRegistry(registry))
    window->setProperty(kDarkTitleBarProperty, *dark);
}

}  // namespace qel::host
