#include "engine/event_queue.h"

#include <utility>

bool tryPutEvent(EventQueue& queue, installEvent event) {
  std::lock_guard<std::mutex> hold(queue.lock);
  if (queue.events.size() >= eventQueueCapacity) return false;
  queue.events.push_back(std::move(event));
  return true;
}

void putEvent(EventQueue& queue, installEvent event) {
  std::unique_lock<std::mutex> hold(queue.lock);
  queue.room.wait(hold, [&] { return queue.events.size() < eventQueueCapacity; });
  queue.events.push_back(std::move(event));
}

bool takeEvent(EventQueue& queue, installEvent& out) {
  {
    std::lock_guard<std::mutex> hold(queue.lock);
    if (queue.events.empty()) return false;
    out = std::move(queue.events.front());
    queue.events.pop_front();
  }
  // Every waiting putter re-checks; only as many as there is room for get in.
  queue.room.notify_all();
  return true;
}

std::size_t queuedEvents(EventQueue& queue) {
  std::lock_guard<std::mutex> hold(queue.lock);
  return queue.events.size();
}
