#include "core/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace trevalo;

using namespace std::chrono_literals;

namespace {

TEST(Context, RootNeverEndsAndHasNoDeadline) {
  Context root = rootContext();
  EXPECT_EQ(contextEnd(root), ContextEnd::running);
  EXPECT_EQ(contextDeadline(root), Clock::time_point::max());
  EXPECT_EQ(waitContext(root, Clock::now() + 20ms), ContextEnd::running);
}

TEST(Context, CancelEndsItAndIsIdempotent) {
  auto [ctx, cancel] = withCancel(rootContext());
  EXPECT_EQ(contextEnd(ctx), ContextEnd::running);
  cancel();
  EXPECT_EQ(contextEnd(ctx), ContextEnd::cancelled);
  cancel();
  EXPECT_EQ(contextEnd(ctx), ContextEnd::cancelled);
  EXPECT_EQ(waitContext(ctx), ContextEnd::cancelled);
}

TEST(Context, DeadlinePassesWithoutAnyone) {
  // A second: a busy machine can hold this thread for tens of
  // milliseconds between the start and the first look.
  auto [ctx, cancel] = withTimeout(rootContext(), 1s);
  EXPECT_EQ(contextEnd(ctx), ContextEnd::running);
  std::this_thread::sleep_until(contextDeadline(ctx) + 20ms);
  EXPECT_EQ(contextEnd(ctx), ContextEnd::deadlineExceeded);
  cancel();  // after the deadline: changes nothing
  EXPECT_EQ(contextEnd(ctx), ContextEnd::deadlineExceeded);
}

TEST(Context, WaitReturnsAtTheDeadline) {
  auto [ctx, cancel] = withTimeout(rootContext(), 50ms);
  Clock::time_point start = Clock::now();
  EXPECT_EQ(waitContext(ctx), ContextEnd::deadlineExceeded);
  EXPECT_GE(Clock::now() - start, 50ms);
  cancel();
}

TEST(Context, WaitWithEarlierLimitReturnsRunning) {
  auto [ctx, cancel] = withTimeout(rootContext(), 10s);
  EXPECT_EQ(waitContext(ctx, Clock::now() + 10ms), ContextEnd::running);
  cancel();
}

TEST(Context, ChildTakesTheEarlierDeadline) {
  // The parent's second outlasts any pause between here and the 1 ms child.
  auto parent = withTimeout(rootContext(), 1s);
  auto child = withTimeout(parent.context, 10s);
  EXPECT_EQ(contextDeadline(child.context), contextDeadline(parent.context));
  auto shorter = withTimeout(parent.context, 1ms);
  EXPECT_LT(contextDeadline(shorter.context), contextDeadline(parent.context));
  EXPECT_EQ(waitContext(child.context), ContextEnd::deadlineExceeded);
  EXPECT_EQ(contextEnd(parent.context), ContextEnd::deadlineExceeded);
  shorter.cancel();
  child.cancel();
  parent.cancel();
}

TEST(Context, ParentCancelEndsChildrenAndGrandchildren) {
  auto parent = withCancel(rootContext());
  auto child = withTimeout(parent.context, 10s);
  auto grandchild = withCancel(child.context);
  parent.cancel();
  EXPECT_EQ(contextEnd(child.context), ContextEnd::cancelled);
  EXPECT_EQ(contextEnd(grandchild.context), ContextEnd::cancelled);
  grandchild.cancel();
  child.cancel();
}

TEST(Context, ChildCancelLeavesParentRunning) {
  auto parent = withCancel(rootContext());
  auto child = withCancel(parent.context);
  child.cancel();
  EXPECT_EQ(contextEnd(child.context), ContextEnd::cancelled);
  EXPECT_EQ(contextEnd(parent.context), ContextEnd::running);
  parent.cancel();
}

TEST(Context, DerivedFromEndedParentIsEndedAtOnce) {
  auto parent = withCancel(rootContext());
  parent.cancel();
  auto child = withTimeout(parent.context, 10s);
  EXPECT_EQ(contextEnd(child.context), ContextEnd::cancelled);

  auto expired = withTimeout(rootContext(), -1ns);
  auto late = withCancel(expired.context);
  EXPECT_EQ(contextEnd(late.context), ContextEnd::deadlineExceeded);
  child.cancel();
  late.cancel();
  expired.cancel();
}

TEST(Context, HugeLimitDoesNotOverflow) {
  auto ctx = withTimeout(rootContext(), std::chrono::nanoseconds::max());
  EXPECT_EQ(contextEnd(ctx.context), ContextEnd::running);
  EXPECT_EQ(contextDeadline(ctx.context), Clock::time_point::max());
  ctx.cancel();
}

TEST(Context, EmptyCancelFuncDoesNothing) {
  CancelFunc none;
  EXPECT_FALSE(none);
  none();
}

// Concurrency: these also run under ThreadSanitizer in the native build.

TEST(ContextConcurrency, CancelFromAnotherThreadWakesAllWaiters) {
  auto parent = withCancel(rootContext());
  std::vector<ContextWithCancel> children;
  for (int i = 0; i < 8; ++i) children.push_back(withTimeout(parent.context, 30s));
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (auto& c : children)
    waiters.emplace_back([&, ctx = c.context] {
      if (waitContext(ctx) == ContextEnd::cancelled) ++woken;
    });
  std::this_thread::sleep_for(20ms);
  std::thread canceller([&] { parent.cancel(); });
  canceller.join();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 8);
  for (auto& c : children) c.cancel();
}

TEST(ContextConcurrency, CancelsRacingDeadlinesEndExactlyOnce) {
  for (int round = 0; round < 200; ++round) {
    auto ctx = withTimeout(rootContext(), std::chrono::microseconds(round % 50));
    auto child = withCancel(ctx.context);
    std::thread a([&] { ctx.cancel(); });
    std::thread b([&] { ctx.cancel(); });
    std::thread c([&] { child.cancel(); });
    ContextEnd seen = waitContext(child.context);
    a.join();
    b.join();
    c.join();
    ContextEnd end = contextEnd(ctx.context);
    ASSERT_NE(end, ContextEnd::running);
    ASSERT_NE(seen, ContextEnd::running);
    // Once ended, the reason never changes.
    EXPECT_EQ(contextEnd(ctx.context), end);
    EXPECT_EQ(contextEnd(child.context), seen);
  }
}

TEST(ContextConcurrency, ManyChildrenDerivedAndCancelledWhileParentCancels) {
  auto parent = withCancel(rootContext());
  std::atomic<bool> go{true};
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i)
    workers.emplace_back([&] {
      while (go) {
        auto child = withTimeout(parent.context, 1s);
        contextEnd(child.context);
        child.cancel();
      }
    });
  std::this_thread::sleep_for(20ms);
  parent.cancel();
  auto after = withCancel(parent.context);
  EXPECT_EQ(contextEnd(after.context), ContextEnd::cancelled);
  go = false;
  for (auto& t : workers) t.join();
}

}  // namespace
