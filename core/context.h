// Cancellable contexts with deadlines, shared between the window thread,
// which cancels, and the workers, which observe.
//
// A context ends when its cancel operation is called, when its deadline
// passes, or when the context it was derived from ends, whichever is first;
// once ended it tells which of the first two ended it (a child ended by its
// parent reports the parent's reason). Deadlines need no timer and a cancel
// no thread: a context notices its deadline when asked or while someone
// waits on it, and a cancel sets the context's Windows event, if one was
// asked for, so nothing keeps running after the last cancel.
#pragma once

#include <chrono>
#include <memory>

#include "core/sync.h"

namespace trevalo {

enum class ContextEnd {
  running,           // not ended
  cancelled,         // its cancel operation (or a parent's) was called
  deadlineExceeded,  // its deadline, or an ancestor's, has passed
};

struct ContextState;

// A handle to a context; copies refer to the same context.
struct Context {
  std::shared_ptr<ContextState> state;
};

// The cancel operation of a context. Thread-safe; calling it again, or after
// the context ended, changes nothing. An empty CancelFunc is "no operation".
struct CancelFunc {
  std::shared_ptr<ContextState> state;
  explicit operator bool() const { return state != nullptr; }
  void operator()() const;
};

struct ContextWithCancel {
  Context context;
  CancelFunc cancel;
};

// The root: never ends, has no deadline.
Context rootContext();

// A child that ends when cancelled or when the parent ends.
ContextWithCancel withCancel(const Context& parent);

// A child with a deadline `limit` from now, or the parent's if that is earlier.
ContextWithCancel withTimeout(const Context& parent, std::chrono::nanoseconds limit);

// How the context ended, or running.
ContextEnd contextEnd(const Context& context);
inline bool contextDone(const Context& context) { return contextEnd(context) != ContextEnd::running; }

// The deadline in force (its own or an ancestor's); Clock::time_point::max() when none.
Clock::time_point contextDeadline(const Context& context);

#ifdef _WIN32
// A manual-reset Windows event that is signalled when the context is
// cancelled, by its own cancel or an ancestor's, so that a wait on a child
// process can include it. A deadline does not signal it: the waiter takes
// its time-out from contextDeadline. Made on the first call (signalled if
// the context has already ended) and closed with the context; null when
// Windows cannot make it, with GetLastError telling why.
HANDLE contextCancelEvent(const Context& context);
#endif

// Blocks until the context ends or `until` passes; returns contextEnd then.
ContextEnd waitContext(const Context& context, Clock::time_point until = Clock::time_point::max());

}  // namespace trevalo
