/*
 * Keeps listeners in a shared state keyed by rising ids. add() snapshots the current ids and
 * queues one call on the application object, which delivers the status to each of those listeners.
 * The queued call holds only a weak reference, so it delivers nothing if the state is gone or
 * closed when its turn comes.
 */
#include "app/core/v2ray/status_broadcast.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <vector>

namespace qel {

StatusBroadcast::StatusBroadcast() : state_(std::make_shared<State>()) {}

int StatusBroadcast::listen(Listener listener) {
  const int id = state_->nextId++;
  state_->listeners.emplace(id, std::move(listener));
  return id;
}

void StatusBroadcast::cancel(int id) { state_->listeners.erase(id); }

void StatusBroadcast::add(const V2RayStatus& status) {
  if (state_->closed || state_->listeners.empty()) return;
  std::vector<int> ids;
  // The ids are fixed now, so a listener added before delivery is skipped.
  for (const auto& entry : state_->listeners) ids.push_back(entry.first);
  std::weak_ptr<State> weak = state_;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [weak, ids = std::move(ids), status] {
        for (int id : ids) {
          // The state is locked again for each listener, since a listener may close the broadcast
          // partway through delivery.
          const auto state = weak.lock();
          if (!state || state->closed) return;
          // A listener cancelled meanwhile gets nothing more.
          const auto found = state->listeners.find(id);
          if (found == state->listeners.end()) continue;
          // The listener is copied so that one cancelling itself during the call does not destroy
          // the function being run.
          const Listener listener = found->second;
          listener(status);
        }
      },
      Qt::QueuedConnection);
}

void StatusBroadcast::close() {
  state_->closed = true;
  state_->listeners.clear();
}

}  // namespace qel
