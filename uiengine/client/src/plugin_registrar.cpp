/*
 * Keeps one C++ registrar wrapper per C registrar in a static map, made on first lookup, with a
 * destruction handler that takes it out and destroys it. The wrapper owns its plug-ins and the
 * window-proc delegates whose raw pointers it hands to the C side, and it withdraws those
 * registrations before the delegates are freed.
 */
#include "uiengine/plugin_registrar.h"

namespace uie {
namespace {

std::map<UieRegistrarRef, std::unique_ptr<PluginRegistrar>>& Registrars() {
  static std::map<UieRegistrarRef, std::unique_ptr<PluginRegistrar>> registrars;
  return registrars;
}

}  // namespace

PluginRegistrar& PluginRegistrar::For(UieRegistrarRef registrar) {
  auto& registrars = Registrars();
  auto found = registrars.find(registrar);
  if (found != registrars.end()) return *found->second;
  auto* made = new PluginRegistrar(registrar);
  registrars.emplace(registrar, std::unique_ptr<PluginRegistrar>(made));
  // The destruction handler is set once, when the wrapper is made.
  UieRegistrarSetDestructionHandler(registrar, &PluginRegistrar::OnRegistrarDestroyed);
  return *made;
}

PluginRegistrar::PluginRegistrar(UieRegistrarRef registrar)
    : registrar_(registrar), messenger_(UieRegistrarGetMessenger(registrar)) {}

PluginRegistrar::~PluginRegistrar() {
  // Newest first: a plug-in may rely on one registered before it.
  while (!plugins_.empty()) plugins_.pop_back();
  // The delegates map is freed only after this body, so the C side stops calling them before they
  // go.
  for (const auto& [id, delegate] : delegates_)
    UieRegistrarUnregisterTopLevelWindowProcDelegate(registrar_, id);
}

UieWindowHandle PluginRegistrar::ViewWindowHandle() const {
  UieViewRef view = UieRegistrarGetView(registrar_);
  return view ? UieViewGetWindowHandle(view) : 0;
}

void PluginRegistrar::AddPlugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
}

int PluginRegistrar::RegisterTopLevelWindowProcDelegate(WindowProcDelegate delegate) {
  auto owned = std::make_unique<WindowProcDelegate>(std::move(delegate));
  // Moving owned into the map keeps the pointee, so the pointer given to the C side stays valid.
  const int id = UieRegistrarRegisterTopLevelWindowProcDelegate(
      registrar_, &PluginRegistrar::DelegateTrampoline, owned.get());
  delegates_.emplace(id, std::move(owned));
  return id;
}

void PluginRegistrar::UnregisterTopLevelWindowProcDelegate(int id) {
  // The C side forgets the delegate before it is freed.
  UieRegistrarUnregisterTopLevelWindowProcDelegate(registrar_, id);
  delegates_.erase(id);
}

bool PluginRegistrar::DelegateTrampoline(UieWindowHandle window, uint32_t message,
                                         uintptr_t wparam, intptr_t lparam, intptr_t* result,
                                         void* user_data) {
  auto answer = (*static_cast<WindowProcDelegate*>(user_data))(window, message, wparam, lparam);
  // No answer reports the message as unhandled.
  if (!answer) return false;
  *result = *answer;
  return true;
}

void PluginRegistrar::OnRegistrarDestroyed(UieRegistrarRef registrar) {
  auto& registrars = Registrars();
  auto found = registrars.find(registrar);
  if (found == registrars.end()) return;
  // Take it out first: plug-in destructors may look their registrar up.
  std::unique_ptr<PluginRegistrar> owned = std::move(found->second);
  // The wrapper is destroyed when owned leaves scope, after the map no longer holds it.
  registrars.erase(found);
}

}  // namespace uie
