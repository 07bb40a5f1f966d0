// A broadcast stream of statuses with asynchronous delivery: a status added
// now reaches the listeners of this moment on a later turn of the event
// loop; without listeners it is dropped.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "app/core/v2ray/model/v2ray_status.h"

namespace qel {

class StatusBroadcast {
 public:
  using Listener = std::function<void(const V2RayStatus&)>;

  StatusBroadcast();

  // An id for cancel(). Listeners added after a status do not get it.
  int listen(Listener listener);
  void cancel(int id);
  // Ignored once closed.
  void add(const V2RayStatus& status);
  // Ends the stream; statuses still on their way are not delivered.
  void close();
  bool isClosed() const { return state_->closed; }

 private:
  struct State {
    bool closed = false;
    int nextId = 0;
    std::map<int, Listener> listeners;
  };
  std::shared_ptr<State> state_;
};

}  // namespace qel
