// The lock, condition variable and monotonic clock the pure logic waits
// with. Natively they are the standard ones (so ThreadSanitizer understands
// them); in the Windows build they are Windows' own slim reader/writer lock,
// condition variable and performance counter, which keeps the threads
// library of the C++ run-time (and the exception machinery it drags along)
// out of the installer.
#pragma once

#include <chrono>

#ifdef _WIN32
#include <windows.h>
#else
#include <condition_variable>
#include <mutex>
#endif

namespace trevalo {

#ifdef _WIN32

// A monotonic clock with nanosecond time points, from the performance counter.
struct Clock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<Clock, duration>;
  static constexpr bool is_steady = true;

  static time_point now() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    // Whole seconds and the remainder apart, so the product cannot overflow.
    long long seconds = count.QuadPart / frequency.QuadPart;
    long long rest = count.QuadPart % frequency.QuadPart;
    return time_point(duration(seconds * 1000000000LL + rest * 1000000000LL / frequency.QuadPart));
  }
};

class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }
  SRWLOCK* native() { return &lock_; }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;
  void notifyAll() { WakeAllConditionVariable(&condition_); }
  // The caller holds `mutex`; it is released while waiting and held again
  // on return. May return early (spuriously): callers test their condition.
  void wait(Mutex& mutex) { SleepConditionVariableSRW(&condition_, mutex.native(), INFINITE, 0); }
  void waitUntil(Mutex& mutex, Clock::time_point until) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return;
    // INFINITE is 0xFFFFFFFF; stay below it and wake to look again.
    DWORD ms = left >= 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(left);
    SleepConditionVariableSRW(&condition_, mutex.native(), ms, 0);
  }

 private:
  CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

#else

using Clock = std::chrono::steady_clock;

class Mutex {
 public:
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  std::mutex& native() { return mutex_; }

 private:
  std::mutex mutex_;
};

class CondVar {
 public:
  void notifyAll() { condition_.notify_all(); }
  void wait(Mutex& mutex) {
    std::unique_lock<std::mutex> held(mutex.native(), std::adopt_lock);
    condition_.wait(held);
    held.release();
  }
  void waitUntil(Mutex& mutex, Clock::time_point until) {
    std::unique_lock<std::mutex> held(mutex.native(), std::adopt_lock);
    condition_.wait_until(held, until);
    held.release();
  }

 private:
  std::condition_variable condition_;
};

#endif

// Holds a Mutex for the scope it is declared in.
class MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace trevalo
