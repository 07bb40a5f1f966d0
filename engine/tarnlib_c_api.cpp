// The library's only export: the host registers the engine through it.
#include "engine/vantle_v2ray_client_plugin.h"
#include "uiengine/uiengine.h"

extern "C" __attribute__((visibility("default"))) void TarnlibCApiRegisterWithRegistrar(
    UieRegistrarRef registrar) {
  tarn::VantleV2rayClientPlugin::RegisterWithRegistrar(uie::PluginRegistrar::For(registrar));
}
