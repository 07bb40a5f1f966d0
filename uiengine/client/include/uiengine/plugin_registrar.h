// C++ face of a plug-in registrar: owns the plug-ins registered with it and
// destroys them, newest first, when the engine shuts down.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "uiengine/channels.h"
#include "uiengine/uiengine.h"

namespace uie {

class Plugin {
 public:
  virtual ~Plugin() = default;
};

class PluginRegistrar {
 public:
  // Answers the result when it handled the message.
  using WindowProcDelegate = std::function<std::optional<intptr_t>(
      UieWindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)>;

  // One wrapper per C registrar, made on first use and destroyed with it.
  static PluginRegistrar& For(UieRegistrarRef registrar);

  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;
  ~PluginRegistrar();

  const BinaryMessenger& messenger() const { return messenger_; }
  // 0 when the engine has no view.
  UieWindowHandle ViewWindowHandle() const;
  void AddPlugin(std::unique_ptr<Plugin> plugin);
  int RegisterTopLevelWindowProcDelegate(WindowProcDelegate delegate);
  void UnregisterTopLevelWindowProcDelegate(int id);

 private:
  explicit PluginRegistrar(UieRegistrarRef registrar);
  static bool DelegateTrampoline(UieWindowHandle window, uint32_t message, uintptr_t wparam,
                                 intptr_t lparam, intptr_t* result, void* user_data);
  static void OnRegistrarDestroyed(UieRegistrarRef registrar);

  UieRegistrarRef registrar_;
  BinaryMessenger messenger_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::map<int, std::unique_ptr<WindowProcDelegate>> delegates_;
};

}  // namespace uie
