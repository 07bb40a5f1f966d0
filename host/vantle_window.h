#pragma once

#include <string>
#include <vector>

#include "host/win32_window.h"
#include "uiengine/uiengine.h"

namespace qel::host {

// What the host hands the UI engine, from the program's "data" folder.
struct UiProject {
  std::string assets_path;
  std::string icu_data_path;
  std::string aot_library_path;
  std::vector<std::string> entrypoint_arguments;

  static UiProject FromDataFolder(const std::filesystem::path& data,
                                  std::vector<std::string> arguments);
};

// The main window: runs the UI engine with the application, registers the
// plug-ins and the keepalive channel, and shows itself after the first frame.
class VantleWindow : public Win32Window {
 public:
  explicit VantleWindow(UiProject project) : project_(std::move(project)) {}
  ~VantleWindow() override;

  UieViewControllerRef view_controller() const { return controller_; }

 protected:
  intptr_t HandleWindowMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
  bool OnNativeCreated() override;
  void OnNativeDestroyed() override;

 private:
  void ReleaseController();

  UiProject project_;
  UieViewControllerRef controller_ = nullptr;
};

}  // namespace qel::host
