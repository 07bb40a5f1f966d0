/*
 * Builds the UI engine's view controller once the native window exists, then registers the
 * plug-ins and the keepalive channel on its engine. It embeds the view's surface as the window's
 * child and reveals it on the first frame. The controller is released on native destroy, on
 * re-creation and in the destructor, and window messages reach it before the base handler.
 */
#include "host/vantle_window.h"

#include <QQuickWindow>

#include "engine/os/registry.h"
#include "host/keepalive_channel.h"
#include "host/machine_guid.h"
#include "host/plugin_registrant.h"

namespace qel::host {

UiProject UiProject::FromDataFolder(const std::filesystem::path& data,
                                    std::vector<std::string> arguments) {
  return UiProject{(data / "vantle_assets").string(), (data / "icudtl.dat").string(),
                   (data / "app.so").string(), std::move(arguments)};
}

VantleWindow::~VantleWindow() {
  // The base destructor cannot reach this class's override any more.
  ReleaseController();
}

bool VantleWindow::OnNativeCreated() {
  Win32Window::OnNativeCreated();
  // Without this, a second creation would leave the earlier controller alive.
  ReleaseController();
  std::vector<const char*> argv;
  // argv points into project_'s strings, which stay unchanged during this call.
  for (const std::string& argument : project_.entrypoint_arguments) argv.push_back(argument.c_str());
  const UieProject project{project_.assets_path.c_str(), project_.aot_library_path.c_str(), "",
                           static_cast<int>(argv.size()), argv.data()};
  const PixelSize area = ClientArea();
  controller_ = UieViewControllerCreate(area.width, area.height, &project);
  if (controller_ == nullptr) return false;
  UieEngineRef engine = UieViewControllerGetEngine(controller_);
  UieViewRef view = UieViewControllerGetView(controller_);
  if (engine == nullptr || view == nullptr) return false;

  EnginePluginRegistry registry(engine);
  RegisterAllPlugins(registry);
  SetUpKeepAliveChannel(UieEngineGetMessenger(engine),
                        [] { return ReadMachineGuid(tarn::os::Registry::FromEnvironment()); });
  EmbedChild(UieViewGetWindowHandle(view), static_cast<QQuickWindow*>(UieViewGetSurface(view)));
  UieEngineSetNextFrameCallback(
      engine, [](void* self) { static_cast<VantleWindow*>(self)->Reveal(); }, this);
  UieViewControllerForceRedraw(controller_);
  return true;
}

void VantleWindow::OnNativeDestroyed() { ReleaseController(); }

void VantleWindow::ReleaseController() {
  UieViewControllerRef controller = controller_;
  // The field is cleared before the destroy call, so a nested or repeated release sees null and
  // does nothing.
  controller_ = nullptr;
  if (controller != nullptr) UieViewControllerDestroy(controller);
}

intptr_t VantleWindow::HandleWindowMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (controller_ != nullptr) {
    intptr_t result = 0;
    if (UieViewControllerHandleTopLevelWindowProc(controller_, window_handle(), message, wparam,
                                                  lparam, &result))
      return result;
    // Reached only when the controller did not handle the message itself.
    if (message == message::kFontChange)
      UieEngineReloadSystemFonts(UieViewControllerGetEngine(controller_));
  }
  return Win32Window::HandleWindowMessage(message, wparam, lparam);
}

}  // namespace qel::host
