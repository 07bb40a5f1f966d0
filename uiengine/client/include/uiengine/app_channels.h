// Application side of the channels: calls as coroutines, events as
// callbacks. Everything here runs on the application's (the platform) thread.
#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "uiengine/channels.h"

namespace uie {

// An error reply of a platform channel.
class PlatformException : public std::runtime_error {
 public:
  PlatformException(std::string code, std::string message, EncodableValue details = {})
      : std::runtime_error("PlatformException(" + code + ", " + message + ")"),
        code(std::move(code)),
        message(std::move(message)),
        details(std::move(details)) {}
  std::string code;
  std::string message;
  EncodableValue details;
};

// Nobody on the platform side implements the method (or the channel).
class MissingPluginException : public std::runtime_error {
 public:
  MissingPluginException(const std::string& channel, const std::string& method)
      : std::runtime_error("No implementation found for method " + method + " on channel " +
                           channel) {}
};

// Awaitable raw send: resumes with the reply bytes (empty when unhandled).
QCoro::Task<ByteBuffer> SendAndAwait(const BinaryMessenger& messenger, std::string channel,
                                     ByteBuffer message);

class AppMethodChannel {
 public:
  AppMethodChannel(const BinaryMessenger& messenger, std::string name)
      : messenger_(messenger), name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  // Throws PlatformException or MissingPluginException.
  QCoro::Task<EncodableValue> invokeMethod(std::string method,
                                           EncodableValue arguments = EncodableValue()) const;

 private:
  BinaryMessenger messenger_;
  std::string name_;
};

class AppEventChannel {
 public:
  using OnEvent = std::function<void(const EncodableValue&)>;
  using OnError = std::function<void(const PlatformException&)>;
  using OnDone = std::function<void()>;

  class Subscription {
   public:
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    // Stops delivery at once and tells the platform side; idempotent.
    QCoro::Task<void> cancel();
    bool active() const { return active_; }

   private:
    friend class AppEventChannel;
    Subscription(const BinaryMessenger& messenger, std::string name)
        : messenger_(messenger), name_(std::move(name)) {}
    // Stops delivery; answers whether this was the channel's live
    // subscription, which then must tell the platform side.
    bool Release();
    BinaryMessenger messenger_;
    std::string name_;
    bool active_ = true;
    // Read by the callbacks, which may outlive this object.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  };

  AppEventChannel(const BinaryMessenger& messenger, std::string name)
      : messenger_(messenger), name_(std::move(name)) {}

  // Installs the event handler, then asks the platform side to listen.
  // A listen error reaches onError. Only one subscription per channel is
  // live: a new one replaces the handler of the old.
  std::unique_ptr<Subscription> listen(OnEvent onEvent, OnError onError = nullptr,
                                       OnDone onDone = nullptr,
                                       EncodableValue arguments = EncodableValue()) const;

 private:
  BinaryMessenger messenger_;
  std::string name_;
};

}  // namespace uie
