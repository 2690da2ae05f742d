// The event queue and the contexts under many threads at once; the native
// build runs these under ThreadSanitizer. They add to the single-purpose
// concurrency tests beside each unit: several takers, many putters held on
// a full queue and let in one by one, and cancels racing deadlines with the
// reason each context reports checked against the moments involved.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "core/context.h"
#include "engine/event_queue.h"
#include "tests/support/queued_events.h"

using namespace trevalo;

using namespace std::chrono_literals;

namespace {

// ---- The queue ----

TEST(QueueUnderLoad, ManyPuttersAndTakersDeliverEveryEventOnceWithinCapacity) {
  EventQueue queue;
  constexpr int putters = 6, takers = 3, perPutter = 3000;
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> largest{0};
  std::vector<std::vector<int>> taken(takers);
  std::vector<std::thread> threads;
  for (int p = 0; p < putters; ++p)
    threads.emplace_back([&, p] {
      for (int i = 0; i < perPutter; ++i) {
        installEvent event{eventProgress, p * perPutter + i, "", ""};
        // Half the putters wait for room, half retry a put that may fail.
        if (p % 2 == 0) {
          putEvent(queue, std::move(event));
        } else {
          while (!tryPutEvent(queue, event)) std::this_thread::yield();
        }
      }
    });
  for (int t = 0; t < takers; ++t)
    threads.emplace_back([&, t] {
      installEvent out;
      while (!stop) {
        std::size_t size = queuedEvents(queue);
        std::size_t seen = largest.load();
        while (size > seen && !largest.compare_exchange_weak(seen, size)) {
        }
        if (takeEvent(queue, out)) {
          taken[t].push_back(out.progress);
        } else {
          std::this_thread::yield();
        }
      }
    });
  for (int p = 0; p < putters; ++p) threads[p].join();
  while (queuedEvents(queue) > 0) std::this_thread::yield();
  stop = true;
  for (std::size_t i = putters; i < threads.size(); ++i) threads[i].join();

  std::set<int> all;
  std::size_t count = 0;
  for (const auto& list : taken) {
    count += list.size();
    all.insert(list.begin(), list.end());
    // One taker sees each putter's events in the order they were put.
    std::vector<int> last(putters, -1);
    for (int value : list) {
      EXPECT_GT(value % perPutter, last[value / perPutter]);
      last[value / perPutter] = value % perPutter;
    }
  }
  EXPECT_EQ(count, static_cast<std::size_t>(putters * perPutter)) << "no event lost or taken twice";
  EXPECT_EQ(all.size(), count);
  EXPECT_LE(largest.load(), eventQueueCapacity);
}

TEST(QueueUnderLoad, EachTakeLetsExactlyOneWaitingPutterIn) {
  EventQueue queue;
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(tryPutEvent(queue, installEvent{eventProgress, i, "", ""}));
  constexpr int waiting = 8;
  std::atomic<int> inside{0};
  std::vector<std::thread> putters;
  for (int p = 0; p < waiting; ++p)
    putters.emplace_back([&, p] {
      putEvent(queue, installEvent{eventFailed, 100 + p, "", "ошибка"});
      ++inside;
    });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(inside.load(), 0) << "a full queue holds every putter back";
  installEvent out;
  for (int released = 1; released <= waiting; ++released) {
    ASSERT_TRUE(takeEvent(queue, out));
    // One room, one putter: wait for it, then make sure no second one
    // squeezed in.
    auto give = std::chrono::steady_clock::now() + 10s;
    while (inside.load() < released && std::chrono::steady_clock::now() < give) std::this_thread::yield();
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(inside.load(), released);
    EXPECT_EQ(queuedEvents(queue), 32u);
  }
  for (auto& t : putters) t.join();
  std::set<int> failures;
  while (takeEvent(queue, out))
    if (out.kind == eventFailed) failures.insert(out.progress);
  EXPECT_EQ(failures.size(), static_cast<std::size_t>(waiting)) << "every waiting event arrived";
}

TEST(QueueUnderLoad, ProgressNeverWaitsWhileFinalEventsDo) {
  // The queue is kept full by final events waiting for room; progress
  // reports from other threads must still return at once.
  EventQueue queue;
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(tryPutEvent(queue, installEvent{eventProgress, i, "", ""}));
  std::vector<std::thread> finals;
  for (int p = 0; p < 4; ++p) finals.emplace_back([&] { putEvent(queue, installEvent{eventDone, 0, "", ""}); });
  std::atomic<int> refused{0};
  std::vector<std::thread> reporters;
  for (int r = 0; r < 4; ++r)
    reporters.emplace_back([&] {
      for (int i = 0; i < 1000; ++i)
        if (!tryPutEvent(queue, installEvent{eventProgress, 0, "", ""})) ++refused;
    });
  for (auto& t : reporters) t.join();
  EXPECT_EQ(refused.load(), 4000) << "the queue stayed full; no report waited or got in";
  installEvent out;
  int done = 0;
  while (done < 4) {
    if (takeEvent(queue, out) && out.kind == eventDone) ++done;
  }
  for (auto& t : finals) t.join();
}

// ---- Contexts ----

// A cancel that has returned before the deadline makes the context
// cancelled; a cancel made after the deadline has passed leaves it ended
// by the deadline, whether or not anyone looked in between.
TEST(ContextRaces, ReasonFollowsWhichCameFirst) {
  std::mt19937 random(20260);
  int cancelledFirst = 0, deadlineFirst = 0, tooClose = 0;
  for (int round = 0; round < 400; ++round) {
    // Even rounds leave the cancel tens of milliseconds, odd ones make it
    // late, so both orders occur even when starting a thread takes longer
    // than a short limit (a busy machine under Wine); the timestamps still
    // decide each round.
    bool cancelLikelyFirst = round % 2 == 0;
    auto limit = std::chrono::microseconds(cancelLikelyFirst ? 20000 + random() % 20000 : 500 + random() % 2000);
    auto pause = std::chrono::microseconds(cancelLikelyFirst ? random() % 3000 : 3000 + random() % 3000);
    ContextWithCancel ctx = withTimeout(rootContext(), limit);
    Clock::time_point deadline = contextDeadline(ctx.context);
    Clock::time_point before, after;
    std::thread canceller([&] {
      std::this_thread::sleep_for(pause);
      before = Clock::now();
      ctx.cancel();
      after = Clock::now();
    });
    canceller.join();
    ContextEnd end = contextEnd(ctx.context);
    if (after < deadline) {
      EXPECT_EQ(end, ContextEnd::cancelled) << "round " << round;
      ++cancelledFirst;
    } else if (before >= deadline) {
      EXPECT_EQ(end, ContextEnd::deadlineExceeded) << "round " << round;
      ++deadlineFirst;
    } else {
      EXPECT_NE(end, ContextEnd::running);
      ++tooClose;
    }
  }
  EXPECT_GT(cancelledFirst, 0);
  EXPECT_GT(deadlineFirst, 0);
  std::printf("cancels first %d, deadlines first %d, too close to tell %d\n", cancelledFirst, deadlineFirst, tooClose);
}

TEST(ContextRaces, EveryObserverOfAContextSeesTheSameReason) {
  // A parent with a deadline, cancelled by another thread near that
  // deadline, and a child with a deadline of its own; waiters and pollers
  // on both must agree with what the contexts finally report.
  for (int round = 0; round < 100; ++round) {
    auto limit = std::chrono::microseconds(200 + round * 10);
    ContextWithCancel parent = withTimeout(rootContext(), limit);
    ContextWithCancel child = withTimeout(parent.context, limit * (round % 3) / 2);
    std::vector<ContextEnd> waited(6, ContextEnd::running);
    std::vector<std::thread> threads;
    for (int w = 0; w < 6; ++w)
      threads.emplace_back([&, w] {
        const Context& watched = w % 2 ? parent.context : child.context;
        if (w < 4) {
          waited[w] = waitContext(watched);
        } else {
          while ((waited[w] = contextEnd(watched)) == ContextEnd::running) std::this_thread::yield();
        }
      });
    threads.emplace_back([&] {
      std::this_thread::sleep_for(limit);
      parent.cancel();
    });
    for (auto& t : threads) t.join();
    ContextEnd parentEnd = contextEnd(parent.context), childEnd = contextEnd(child.context);
    ASSERT_NE(parentEnd, ContextEnd::running);
    ASSERT_NE(childEnd, ContextEnd::running);
    for (int w = 0; w < 6; ++w)
      EXPECT_EQ(waited[w], w % 2 ? parentEnd : childEnd) << "round " << round << " observer " << w;
    // A child never outlives its parent and ends no later than it.
    if (parentEnd == ContextEnd::deadlineExceeded &&
        contextDeadline(child.context) <= contextDeadline(parent.context)) {
      EXPECT_EQ(childEnd, ContextEnd::deadlineExceeded);
    }
    child.cancel();
  }
}

TEST(ContextRaces, ChildrenMadeWhileTheParentsDeadlinePassesAllEnd) {
  // Children derived on several threads around the moment the parent's
  // deadline passes: each must end (no waiter left hanging), and none may
  // end with a later deadline than its parent's.
  for (int round = 0; round < 50; ++round) {
    ContextWithCancel parent = withTimeout(rootContext(), 2ms);
    std::vector<std::thread> threads;
    std::atomic<int> ended{0};
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i) {
          ContextWithCancel child = withTimeout(parent.context, 1h);
          EXPECT_LE(contextDeadline(child.context), contextDeadline(parent.context));
          if (waitContext(child.context, Clock::now() + 5s) != ContextEnd::running) ++ended;
          child.cancel();
        }
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ended.load(), 80);
    parent.cancel();
  }
}

}  // namespace
