#include "platform/context_event.h"

ContextEvent::ContextEvent(const Context& context)
    : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), watch_(withCancel(context)) {
  Context watched = context;
  Context watch = watch_.context;
  HANDLE event = event_.get();
  watcher_ = std::thread([watched, watch, event] {
    waitContext(watch);
    // The watch also ends when we stop watching; signal only a real end.
    if (contextDone(watched)) SetEvent(event);
  });
}

ContextEvent::~ContextEvent() {
  watch_.cancel();
  watcher_.join();
}
