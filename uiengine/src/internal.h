// Internal structures of the UI engine behind the C interface.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "uiengine/uiengine.h"

class QQmlEngine;
class QQuickWindow;
class QLibrary;

namespace uie::internal {

class MessengerHub;

}  // namespace uie::internal

struct UieMessenger {
  uie::internal::MessengerHub* hub;
  int side;  // 0: platform, 1: application
};

struct UieResponseHandle {
  uint64_t send;  // the awaited reply it answers; 0 when nobody waits
};

namespace uie::internal {

// Carries messages between the platform end and the application end. Every
// delivery is queued through the event loop of the thread the hub lives on.
class MessengerHub : public QObject {
 public:
  MessengerHub();
  ~MessengerHub() override;

  UieMessenger* end(int side) { return &ends_[side]; }
  void SetCallback(int side, const std::string& channel, UieMessageCallback callback,
                   void* user_data);
  bool Send(int side, const std::string& channel, std::vector<uint8_t> message,
            UieReplyCallback reply, void* user_data);
  void Respond(UieResponseHandle* response, std::vector<uint8_t> data);

 private:
  struct Callback {
    UieMessageCallback function;
    void* user_data;
  };
  // A sender's reply callback, from its send until it has run.
  struct AwaitedReply {
    UieReplyCallback reply;
    void* user_data;
    std::optional<std::vector<uint8_t>> answer;  // given, not yet delivered
  };
  void Deliver(int to_side, const std::string& channel, const std::vector<uint8_t>& message,
               uint64_t send);
  // Runs the reply callback of `send` once, with its answer or, without
  // one, the empty reply.
  void Finish(uint64_t send);

  UieMessenger ends_[2];
  std::map<std::string, Callback> callbacks_[2];
  // Responses handed to handlers and not answered yet; freed with the hub.
  std::set<UieResponseHandle*> open_responses_;
  // Every reply a sender still waits for. The hub answers each one before
  // it goes, so no sender's reply record or waiting caller outlives it.
  std::map<uint64_t, AwaitedReply> awaited_;
  uint64_t last_send_ = 0;
  bool closing_ = false;
};

// Process-wide table of window handles. Handles are never reused.
class WindowRegistry {
 public:
  static UieWindowHandle Create(UieWindowProc proc, void* user_data);
  static void Destroy(UieWindowHandle window);
  static bool IsWindow(UieWindowHandle window);
  static bool SetParent(UieWindowHandle child, UieWindowHandle parent);
  static UieWindowHandle RootAncestor(UieWindowHandle window);
  static bool Post(UieWindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
};

}  // namespace uie::internal
