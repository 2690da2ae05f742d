// How many events wait in a queue now, for the tests.
#pragma once

#include <cstddef>

#include "engine/event_queue.h"

using namespace trevalo;

inline std::size_t queuedEvents(EventQueue& queue) {
  MutexLock hold(queue.lock);
  return queue.events.size();
}
