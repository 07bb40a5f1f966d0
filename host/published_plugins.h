// Registration functions of the published plug-ins the host carries. Their
// services run in-process on Qt (the application reaches connectivity,
// screens, tray, URL opening and its window through Qt directly), so
// registering claims the plug-in's place in the order and nothing more.
#pragma once

#include "uiengine/uiengine.h"

extern "C" {
void NetworkConnectivityPluginRegisterWithRegistrar(UieRegistrarRef registrar);
__attribute__((visibility("default"))) void FirebaseCorePluginCApiRegisterWithRegistrar(
    UieRegistrarRef registrar);
void ScreenInfoPluginRegisterWithRegistrar(UieRegistrarRef registrar);
void SystemTrayPluginRegisterWithRegistrar(UieRegistrarRef registrar);
void UrlLauncherPluginRegisterWithRegistrar(UieRegistrarRef registrar);
void WindowManagerPluginRegisterWithRegistrar(UieRegistrarRef registrar);
}
