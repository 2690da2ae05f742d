#include "core/context.h"

#include <algorithm>
#include <vector>

#include "core/sync.h"

namespace trevalo {

struct ContextState {
  Mutex lock;
  CondVar ended;
  ContextEnd end = ContextEnd::running;
  Clock::time_point deadline = Clock::time_point::max();
  std::shared_ptr<ContextState> parent;               // null for the root
  std::vector<std::weak_ptr<ContextState>> children;  // cancelled with this one
  bool neverEnds = false;                             // the root
#ifdef _WIN32
  HANDLE cancelEvent = nullptr;  // made on request, set by finish()
  ~ContextState() {
    if (cancelEvent) CloseHandle(cancelEvent);
  }
#endif
};

namespace {

// Reads the end under the caller's lock, noticing a passed deadline.
ContextEnd endLocked(ContextState& s, Clock::time_point now) {
  if (s.end == ContextEnd::running && now >= s.deadline) s.end = ContextEnd::deadlineExceeded;
  return s.end;
}

// Marks the context ended for `why` (if it is still running) and passes the
// end on to its children. Returns whether this call ended it. A deadline
// that passed before the call ended the context first, even if nobody had
// looked since: it keeps that reason (and its children, whose deadlines are
// no later, end by theirs).
bool finish(const std::shared_ptr<ContextState>& s, ContextEnd why) {
  std::vector<std::weak_ptr<ContextState>> children;
  {
    MutexLock hold(s->lock);
    if (s->neverEnds || endLocked(*s, Clock::now()) != ContextEnd::running) return false;
    s->end = why;
    children.swap(s->children);
#ifdef _WIN32
    if (s->cancelEvent) SetEvent(s->cancelEvent);
#endif
  }
  s->ended.notifyAll();
  for (auto& weak : children)
    if (auto child = weak.lock()) finish(child, why);
  return true;
}

void detachFromParent(const std::shared_ptr<ContextState>& s) {
  std::shared_ptr<ContextState> parent = s->parent;
  if (!parent) return;
  MutexLock hold(parent->lock);
  auto& list = parent->children;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const std::weak_ptr<ContextState>& w) {
                              auto p = w.lock();
                              return !p || p == s;
                            }),
             list.end());
}

ContextWithCancel derive(const Context& parent, Clock::time_point deadline) {
  // Not make_shared: built without type information, it calls into the C++
  // library for a type check that brings the exception run-time along.
  std::shared_ptr<ContextState> s(new ContextState());
  s->parent = parent.state;
  ContextEnd parentEnd;
  {
    MutexLock hold(parent.state->lock);
    s->deadline = std::min(deadline, parent.state->deadline);
    parentEnd = endLocked(*parent.state, Clock::now());
    if (parentEnd == ContextEnd::running && !parent.state->neverEnds) parent.state->children.push_back(s);
  }
  if (parentEnd != ContextEnd::running) finish(s, parentEnd);
  return {Context{s}, CancelFunc{s}};
}

}  // namespace

void CancelFunc::operator()() const {
  if (!state) return;
  finish(state, ContextEnd::cancelled);
  detachFromParent(state);
}

namespace {

// Made before main runs, so no thread can race its creation.
const std::shared_ptr<ContextState> root = [] {
  std::shared_ptr<ContextState> s(new ContextState());
  s->neverEnds = true;
  return s;
}();

}  // namespace

Context rootContext() { return Context{root}; }

ContextWithCancel withCancel(const Context& parent) { return derive(parent, Clock::time_point::max()); }

ContextWithCancel withTimeout(const Context& parent, std::chrono::nanoseconds limit) {
  Clock::time_point now = Clock::now();
  // Saturate instead of overflowing for very long limits.
  Clock::time_point deadline = limit >= Clock::time_point::max() - now
                                   ? Clock::time_point::max()
                                   : now + std::chrono::duration_cast<Clock::duration>(limit);
  return derive(parent, deadline);
}

ContextEnd contextEnd(const Context& context) {
  MutexLock hold(context.state->lock);
  return endLocked(*context.state, Clock::now());
}

Clock::time_point contextDeadline(const Context& context) {
  MutexLock hold(context.state->lock);
  return context.state->deadline;
}

#ifdef _WIN32
HANDLE contextCancelEvent(const Context& context) {
  ContextState& s = *context.state;
  MutexLock hold(s.lock);
  if (!s.cancelEvent) {
    bool ended = endLocked(s, Clock::now()) != ContextEnd::running;
    s.cancelEvent = CreateEventW(nullptr, TRUE, ended ? TRUE : FALSE, nullptr);
  }
  return s.cancelEvent;
}
#endif

ContextEnd waitContext(const Context& context, Clock::time_point until) {
  ContextState& s = *context.state;
  MutexLock hold(s.lock);
  for (;;) {
    ContextEnd end = endLocked(s, Clock::now());
    if (end != ContextEnd::running) return end;
    Clock::time_point wake = std::min(until, s.deadline);
    if (Clock::now() >= until) return ContextEnd::running;
    if (wake == Clock::time_point::max())
      s.ended.wait(s.lock);
    else
      s.ended.waitUntil(s.lock, wake);
  }
}

}  // namespace trevalo
