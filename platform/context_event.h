// A Windows event that becomes signalled when a context ends, so a worker can
// wait for "child process exited OR context ended" with one
// WaitForMultipleObjects call.
#pragma once

#include <windows.h>

#include "engine/context.h"
#include "platform/handle.h"

class ContextEvent {
 public:
  // Starts watching; the event is manual-reset and starts unsignalled.
  explicit ContextEvent(const Context& context);
  // Stops the watcher and closes the event.
  ~ContextEvent();
  ContextEvent(const ContextEvent&) = delete;
  ContextEvent& operator=(const ContextEvent&) = delete;

  HANDLE handle() const { return event_.get(); }

 private:
  UniqueHandle event_;
  ContextWithCancel watch_;  // ends with the context, or when we stop watching
  UniqueHandle watcher_;     // the thread that sets the event
};
