#include "engine/event_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/queued_events.h"

using namespace trevalo;

using namespace std::chrono_literals;

namespace {

installEvent progressEvent(int n) { return installEvent{eventProgress, n, "шаг " + std::to_string(n), ""}; }

TEST(EventQueue, FirstInFirstOutWithAllFields) {
  EventQueue queue;
  ASSERT_TRUE(tryPutEvent(queue, progressEvent(18)));
  putEvent(queue, installEvent{eventFailed, 0, "", "запись TREVALO.exe: нет места"});
  installEvent out;
  ASSERT_TRUE(takeEvent(queue, out));
  EXPECT_EQ(out.kind, eventProgress);
  EXPECT_EQ(out.progress, 18);
  EXPECT_EQ(out.status, "шаг 18");
  EXPECT_EQ(out.errText, "");
  ASSERT_TRUE(takeEvent(queue, out));
  EXPECT_EQ(out.kind, eventFailed);
  EXPECT_EQ(out.errText, "запись TREVALO.exe: нет места");
  EXPECT_FALSE(takeEvent(queue, out));
}

TEST(EventQueue, KindValues) {
  EXPECT_EQ(eventProgress, 1);
  EXPECT_EQ(eventDone, 2);
  EXPECT_EQ(eventFailed, 3);
  EXPECT_EQ(eventClose, 4);
  EXPECT_EQ(eventQueueCapacity, 32u);
}

TEST(EventQueue, TryPutFailsWhenFullAndLeavesTheQueueAlone) {
  EventQueue queue;
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(tryPutEvent(queue, progressEvent(i)));
  EXPECT_FALSE(tryPutEvent(queue, progressEvent(99)));
  EXPECT_EQ(queuedEvents(queue), 32u);
  installEvent out;
  for (int i = 0; i < 32; ++i) {
    ASSERT_TRUE(takeEvent(queue, out));
    EXPECT_EQ(out.progress, i);
  }
  EXPECT_FALSE(takeEvent(queue, out));
  EXPECT_TRUE(tryPutEvent(queue, progressEvent(7)));
}

TEST(EventQueue, TakeFromEmptyQueueReturnsAtOnce) {
  EventQueue queue;
  installEvent out{eventDone, 5, "unchanged", "unchanged"};
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(takeEvent(queue, out));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(out.status, "unchanged");
}

// Concurrency: these also run under ThreadSanitizer in the native build.

TEST(EventQueueConcurrency, PutWaitsForRoomUntilOneIsTaken) {
  EventQueue queue;
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(tryPutEvent(queue, progressEvent(i)));
  std::atomic<bool> put{false};
  std::thread worker([&] {
    putEvent(queue, installEvent{eventDone, 0, "", ""});
    put = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(put.load()) << "a full queue must hold the putter back";
  EXPECT_EQ(queuedEvents(queue), 32u);
  installEvent out;
  ASSERT_TRUE(takeEvent(queue, out));
  worker.join();
  EXPECT_TRUE(put.load());
  // The waiting event went in behind the 31 that were left.
  for (int i = 1; i < 32; ++i) {
    ASSERT_TRUE(takeEvent(queue, out));
    EXPECT_EQ(out.progress, i);
  }
  ASSERT_TRUE(takeEvent(queue, out));
  EXPECT_EQ(out.kind, eventDone);
}

TEST(EventQueueConcurrency, ManyProducersOneConsumerLoseNothingAndKeepEachOrder) {
  EventQueue queue;
  constexpr int producers = 4, perProducer = 2000;
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p)
    threads.emplace_back([&, p] {
      for (int i = 0; i < perProducer; ++i) putEvent(queue, installEvent{eventProgress, p * perProducer + i, "", ""});
    });
  std::vector<int> lastSeen(producers, -1);
  int taken = 0;
  installEvent out;
  while (taken < producers * perProducer) {
    if (!takeEvent(queue, out)) {
      std::this_thread::yield();
      continue;
    }
    EXPECT_LE(queuedEvents(queue), 32u);
    int producer = out.progress / perProducer;
    int index = out.progress % perProducer;
    EXPECT_EQ(index, lastSeen[producer] + 1) << "producer " << producer;
    lastSeen[producer] = index;
    ++taken;
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(takeEvent(queue, out));
}

TEST(EventQueueConcurrency, DroppedProgressNeverBlocksAndDoneAlwaysArrives) {
  // Progress reports race a slow consumer: some are dropped, none blocks,
  // and the final event of each producer always arrives.
  EventQueue queue;
  constexpr int producers = 3;
  std::atomic<int> dropped{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p)
    threads.emplace_back([&, p] {
      for (int i = 0; i < 500; ++i)
        if (!tryPutEvent(queue, progressEvent(i))) ++dropped;
      putEvent(queue, installEvent{eventDone, p, "", ""});
    });
  int done = 0, progress = 0;
  installEvent out;
  while (done < producers) {
    if (takeEvent(queue, out)) {
      if (out.kind == eventDone) ++done;
      if (out.kind == eventProgress) ++progress;
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(takeEvent(queue, out));
  // A refused put queued nothing and an accepted one was delivered.
  EXPECT_EQ(progress + dropped.load(), producers * 500);
}

}  // namespace
