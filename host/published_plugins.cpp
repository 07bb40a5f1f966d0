/*
 * Each function has an empty body and ignores its registrar, so calling one has no effect.
 */
#include "host/published_plugins.h"

extern "C" {
void NetworkConnectivityPluginRegisterWithRegistrar(UieRegistrarRef) {}
void FirebaseCorePluginCApiRegisterWithRegistrar(UieRegistrarRef) {}
void ScreenInfoPluginRegisterWithRegistrar(UieRegistrarRef) {}
void SystemTrayPluginRegisterWithRegistrar(UieRegistrarRef) {}
void UrlLauncherPluginRegisterWithRegistrar(UieRegistrarRef) {}
void WindowManagerPluginRegisterWithRegistrar(UieRegistrarRef) {}
}
