#include "engine/event_queue.h"

#include <utility>

namespace trevalo {

bool tryPutEvent(EventQueue& queue, installEvent event) {
  MutexLock hold(queue.lock);
  if (queue.events.size() >= eventQueueCapacity) return false;
  queue.events.push_back(std::move(event));
  return true;
}

void putEvent(EventQueue& queue, installEvent event) {
  MutexLock hold(queue.lock);
  while (queue.events.size() >= eventQueueCapacity) queue.room.wait(queue.lock);
  queue.events.push_back(std::move(event));
}

bool takeEvent(EventQueue& queue, installEvent& out) {
  {
    MutexLock hold(queue.lock);
    if (queue.events.empty()) return false;
    out = std::move(queue.events.front());
    queue.events.pop_front();
  }
  // Every waiting putter re-checks; only as many as there is room for get in.
  queue.room.notifyAll();
  return true;
}

}  // namespace trevalo
