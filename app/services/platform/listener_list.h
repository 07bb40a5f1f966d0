// The listeners of a platform event source. A listener may leave (or
// another may join) while an event is being told; one that left is not told.
#pragma once

#include <algorithm>
#include <vector>

namespace qel {

template <typename Listener>
class ListenerList {
 public:
  void add(Listener* listener) {
    if (!contains(listener)) listeners_.push_back(listener);
  }
  void remove(Listener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
  }
  template <typename Call>
  void tell(Call call) const {
    const std::vector<Listener*> snapshot = listeners_;
    for (Listener* listener : snapshot)
      if (contains(listener)) call(*listener);
  }

 private:
  bool contains(Listener* listener) const {
    return std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end();
  }

  std::vector<Listener*> listeners_;
};

}  // namespace qel
