/*
 * Walks a fixed table of plug-in names in order, fetching a registrar for each one and passing it
 * to that plug-in's registration function when the row has one.
 */
#include "host/plugin_registrant.h"

#include <array>

#include "engine/tarnlib_c_api.h"
#include "host/published_plugins.h"

namespace qel::host {

void RegisterAllPlugins(PluginRegistry& registry) {
  struct Row {
    const char* plugin_name;
    void (*register_with)(UieRegistrarRef);  // null: the registrar is fetched only
  };
  static constexpr std::array<Row, 8> kPlugins = {{
      {"TarnlibCApi", TarnlibCApiRegisterWithRegistrar},
      {"NetworkConnectivityPlugin", NetworkConnectivityPluginRegisterWithRegistrar},
      {"FirebaseCorePluginCApi", FirebaseCorePluginCApiRegisterWithRegistrar},
      {"ScreenInfoPlugin", ScreenInfoPluginRegisterWithRegistrar},
      {"ErrorReportingPlugin", nullptr},
      {"SystemTrayPlugin", SystemTrayPluginRegisterWithRegistrar},
      {"UrlLauncherPlugin", UrlLauncherPluginRegisterWithRegistrar},
      {"WindowManagerPlugin", WindowManagerPluginRegisterWithRegistrar},
  }};
  for (const Row& row : kPlugins) {
    // The fetch happens for all eight rows, so a recording registry sees the full order, the
    // error-reporting row included.
    UieRegistrarRef registrar = registry.GetRegistrarForPlugin(row.plugin_name);
    if (row.register_with != nullptr) row.register_with(registrar);
  }
}

}  // namespace qel::host
