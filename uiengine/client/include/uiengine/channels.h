// Platform side of the channels: what plug-ins and the host use to answer
// the application. Everything here runs on the platform thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "uiengine/standard_codec.h"
#include "uiengine/uiengine.h"

namespace uie {

// A thin C++ face of one end of the messenger.
class BinaryMessenger {
 public:
  using Reply = std::function<void(const uint8_t* data, size_t size)>;
  using Handler = std::function<void(const uint8_t* data, size_t size,
                                     UieResponseHandle* response)>;

  explicit BinaryMessenger(UieMessengerRef messenger) : messenger_(messenger) {}
  virtual ~BinaryMessenger() = default;

  UieMessengerRef raw() const { return messenger_; }
  void Send(const std::string& channel, const ByteBuffer& message, Reply reply = nullptr) const;
  // The handler lives until it is replaced or removed with nullptr.
  void SetMessageHandler(const std::string& channel, Handler handler) const;
  void Respond(UieResponseHandle* response, const ByteBuffer& data) const;

 private:
  UieMessengerRef messenger_;
};

// The answer to one method call: given once, now or later; dropping it
// unanswered leaves the caller waiting until the messenger goes, which ends
// the call as one nobody handled.
class MethodResult {
 public:
  MethodResult(const BinaryMessenger& messenger, UieResponseHandle* response)
      : pending_(std::make_shared<Pending>(Pending{messenger, response})) {}
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  void Success(const EncodableValue& value = EncodableValue());
  void Error(const std::string& code, const std::string& message = std::string(),
             const EncodableValue& details = EncodableValue());
  void NotImplemented();
  bool answered() const { return pending_->response == nullptr; }

  // A second handle on the same answer, for the channel to answer a handler
  // that failed; whichever handle answers first answers.
  std::unique_ptr<MethodResult> Share() const;

 private:
  struct Pending {
    BinaryMessenger messenger;
    UieResponseHandle* response;
  };
  explicit MethodResult(std::shared_ptr<Pending> pending) : pending_(std::move(pending)) {}
  void Answer(const ByteBuffer& data);
  std::shared_ptr<Pending> pending_;
};

class MethodChannel {
 public:
  using Handler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

  MethodChannel(const BinaryMessenger& messenger, std::string name)
      : messenger_(messenger), name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  // Undecodable calls are answered with an error envelope "bad_call", a
  // handler that throws with "internal_error".
  void SetMethodCallHandler(Handler handler) const;

 private:
  BinaryMessenger messenger_;
  std::string name_;
};

// Sends stream events of one listen to the application.
class EventSink {
 public:
  EventSink(const BinaryMessenger& messenger, std::string channel)
      : messenger_(messenger), channel_(std::move(channel)) {}
  void Success(const EncodableValue& event = EncodableValue()) const;
  void Error(const std::string& code, const std::string& message = std::string(),
             const EncodableValue& details = EncodableValue()) const;
  void EndOfStream() const;

 private:
  BinaryMessenger messenger_;
  std::string channel_;
};

struct StreamHandlerError {
  std::string code;
  std::string message;
  EncodableValue details;
};

class StreamHandler {
 public:
  virtual ~StreamHandler() = default;
  virtual std::unique_ptr<StreamHandlerError> OnListen(const EncodableValue& arguments,
                                                       std::unique_ptr<EventSink> sink) = 0;
  virtual std::unique_ptr<StreamHandlerError> OnCancel(const EncodableValue& arguments) = 0;
};

// A stream handler made of two functions.
class StreamHandlerFunctions : public StreamHandler {
 public:
  using Listen = std::function<std::unique_ptr<StreamHandlerError>(const EncodableValue&,
                                                                   std::unique_ptr<EventSink>)>;
  using Cancel = std::function<std::unique_ptr<StreamHandlerError>(const EncodableValue&)>;
  StreamHandlerFunctions(Listen listen, Cancel cancel)
      : listen_(std::move(listen)), cancel_(std::move(cancel)) {}
  std::unique_ptr<StreamHandlerError> OnListen(const EncodableValue& arguments,
                                               std::unique_ptr<EventSink> sink) override {
    return listen_(arguments, std::move(sink));
  }
  std::unique_ptr<StreamHandlerError> OnCancel(const EncodableValue& arguments) override {
    return cancel_(arguments);
  }

 private:
  Listen listen_;
  Cancel cancel_;
};

// The application listens with the call "listen" and stops with "cancel".
class EventChannel {
 public:
  EventChannel(const BinaryMessenger& messenger, std::string name)
      : messenger_(messenger), name_(std::move(name)) {}
  void SetStreamHandler(std::unique_ptr<StreamHandler> handler) const;

 private:
  BinaryMessenger messenger_;
  std::string name_;
};

}  // namespace uie
