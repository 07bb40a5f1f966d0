#pragma once

#include "uiengine/uiengine.h"

namespace qel::host {

// Where registrars come from: the engine, or a recording stand-in in tests.
class PluginRegistry {
 public:
  virtual ~PluginRegistry() = default;
  virtual UieRegistrarRef GetRegistrarForPlugin(const char* plugin_name) = 0;
};

class EnginePluginRegistry : public PluginRegistry {
 public:
  explicit EnginePluginRegistry(UieEngineRef engine) : engine_(engine) {}
  UieRegistrarRef GetRegistrarForPlugin(const char* plugin_name) override {
    return UieEngineGetRegistrarForPlugin(engine_, plugin_name);
  }

 private:
  UieEngineRef engine_;
};

// The native plug-ins in their fixed order, the tunnel engine first.
void RegisterAllPlugins(PluginRegistry& registry);

}  // namespace qel::host
