/*
 * Keeps one process-wide table of window handles, each holding a callback, its user data and an
 * optional parent, all guarded by a single mutex. Handles count up from 1, so 0 stands for no
 * window or no parent. Destroy detaches the destroyed window's children, so every stored parent
 * names a registered window, which SetParent and RootAncestor rely on when they walk upward. Post
 * queues a message on the Qt application object, and delivery looks the window up again before
 * calling its callback. The extern "C" functions only forward to these methods.
 */
#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>
#include <unordered_map>

#include "internal.h"

namespace uie::internal {
namespace {

struct WindowEntry {
  UieWindowProc proc;
  void* user_data;
  // 0 when the window is a root.
  UieWindowHandle parent;
};

struct Table {
  std::mutex lock;
  std::unordered_map<UieWindowHandle, WindowEntry> windows;
  UieWindowHandle next = 1;
};

Table& Windows() {
  // A function-local static is built once, on first use, even when threads race to that first use.
  static Table table;
  return table;
}

void DeliverPosted(UieWindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  UieWindowProc proc = nullptr;
  void* user_data = nullptr;
  {
    Table& table = Windows();
    std::lock_guard<std::mutex> lock(table.lock);
    auto found = table.windows.find(window);
    if (found == table.windows.end()) return;  // destroyed while the message waited
    proc = found->second.proc;
    user_data = found->second.user_data;
  }
  // The callback runs after the lock is released, so it may call the registry again without
  // deadlocking on the non-recursive mutex; its result is dropped.
  intptr_t result = 0;
  if (proc != nullptr) proc(window, message, wparam, lparam, &result, user_data);
}

}  // namespace

UieWindowHandle WindowRegistry::Create(UieWindowProc proc, void* user_data) {
  Table& table = Windows();
  std::lock_guard<std::mutex> lock(table.lock);
  const UieWindowHandle handle = table.next++;
  table.windows.emplace(handle, WindowEntry{proc, user_data, 0});
  return handle;
}

void WindowRegistry::Destroy(UieWindowHandle window) {
  Table& table = Windows();
  std::lock_guard<std::mutex> lock(table.lock);
  table.windows.erase(window);
  // Children of the removed window become roots, so no stored parent names a missing handle.
  for (auto& [handle, entry] : table.windows) {
    if (entry.parent == window) entry.parent = 0;
  }
}

bool WindowRegistry::IsWindow(UieWindowHandle window) {
  Table& table = Windows();
  std::lock_guard<std::mutex> lock(table.lock);
  return table.windows.count(window) != 0;
}

bool WindowRegistry::SetParent(UieWindowHandle child, UieWindowHandle parent) {
  Table& table = Windows();
  std::lock_guard<std::mutex> lock(table.lock);
  auto found = table.windows.find(child);
  if (found == table.windows.end()) return false;
  if (parent != 0 && table.windows.count(parent) == 0) return false;
  // Walks from the new parent up to a root; with 3 under 2 under 1, SetParent(1, 3) meets 1 on the
  // walk 3, 2, 1 and fails.
  for (UieWindowHandle up = parent; up != 0; up = table.windows[up].parent) {
    if (up == child) return false;  // no cycles
  }
  found->second.parent = parent;
  return true;
}

UieWindowHandle WindowRegistry::RootAncestor(UieWindowHandle window) {
  Table& table = Windows();
  std::lock_guard<std::mutex> lock(table.lock);
  auto found = table.windows.find(window);
  if (found == table.windows.end()) return 0;
  while (found->second.parent != 0) found = table.windows.find(found->second.parent);
  return found->first;
}

bool WindowRegistry::Post(UieWindowHandle window, uint32_t message, uintptr_t wparam,
                          intptr_t lparam) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || !IsWindow(window)) return false;
  // Queued, so the callback runs later from the application object's event loop, never inside this
  // call.
  return QMetaObject::invokeMethod(
      app, [window, message, wparam, lparam] { DeliverPosted(window, message, wparam, lparam); },
      Qt::QueuedConnection);
}

}  // namespace uie::internal

using uie::internal::WindowRegistry;

extern "C" {

UieWindowHandle UieCreateWindowHandle(UieWindowProc proc, void* user_data) {
  return WindowRegistry::Create(proc, user_data);
}
void UieDestroyWindowHandle(UieWindowHandle window) { WindowRegistry::Destroy(window); }
bool UieIsWindow(UieWindowHandle window) { return WindowRegistry::IsWindow(window); }
bool UieSetParent(UieWindowHandle child, UieWindowHandle parent) {
  return WindowRegistry::SetParent(child, parent);
}
UieWindowHandle UieGetRootAncestor(UieWindowHandle window) {
  return WindowRegistry::RootAncestor(window);
}
bool UiePostWindowMessage(UieWindowHandle window, uint32_t message, uintptr_t wparam,
                          intptr_t lparam) {
  return WindowRegistry::Post(window, message, wparam, lparam);
}

}  // extern "C"
