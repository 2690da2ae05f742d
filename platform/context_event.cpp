#include "platform/context_event.h"

namespace {

// What the watcher thread needs; it owns this copy.
struct Watch {
  Context watched;  // the context whose end sets the event
  Context watch;    // ends with it, or when the owner stops watching
  HANDLE event;
};

DWORD WINAPI watchContext(void* parameter) {
  Watch* w = static_cast<Watch*>(parameter);
  waitContext(w->watch);
  // The watch also ends when we stop watching; signal only a real end.
  if (contextDone(w->watched)) SetEvent(w->event);
  delete w;
  return 0;
}

}  // namespace

ContextEvent::ContextEvent(const Context& context)
    : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), watch_(withCancel(context)) {
  Watch* w = new Watch{context, watch_.context, event_.get()};
  watcher_.reset(CreateThread(nullptr, 0, watchContext, w, 0, nullptr));
  if (!watcher_.valid()) {
    // No watcher: treat the context as ended at once rather than never,
    // so a wait on the event cannot outlive the context's limit.
    delete w;
    SetEvent(event_.get());
  }
}

ContextEvent::~ContextEvent() {
  watch_.cancel();
  if (watcher_.valid()) WaitForSingleObject(watcher_.get(), INFINITE);
}
