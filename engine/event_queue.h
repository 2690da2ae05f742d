// The record a worker sends to the window thread, and the bounded queue that
// carries it. Workers put, the window thread takes; the queue does its own
// locking, so nobody else takes a lock around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "core/sync.h"

namespace trevalo {

enum InstallEventKind : std::int32_t {
  eventProgress = 1,  // progress and status line changed
  eventDone = 2,      // the install succeeded
  eventFailed = 3,    // the install or the launch failed; errText says why
  eventClose = 4,     // the application was started; the installer closes
};

// Copied by value into the queue and out of it. Fields a kind does not use
// stay 0 or empty.
struct installEvent {
  InstallEventKind kind{};
  std::int32_t progress = 0;
  std::string status;
  std::string errText;
  std::uint32_t code = 0;  // eventFailed: the failure's Windows code, or 0
};

// Room for this many events; an install posts at most five.
constexpr std::size_t eventQueueCapacity = 32;

// First in, first out, at most eventQueueCapacity events. Safe for any
// number of threads putting and taking at once.
struct EventQueue {
  Mutex lock;
  CondVar room;  // signalled whenever an event is taken
  std::deque<installEvent> events;
};

// Puts the event if there is room and returns true; returns false at once,
// leaving the queue unchanged, when it is full.
bool tryPutEvent(EventQueue& queue, installEvent event);

// Puts the event, waiting for as long as it takes until there is room.
void putEvent(EventQueue& queue, installEvent event);

// Takes the oldest event into *out and returns true, or returns false at
// once when the queue is empty. Never waits.
bool takeEvent(EventQueue& queue, installEvent& out);

}  // namespace trevalo
