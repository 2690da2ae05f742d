#include "engine/payload_prefetch.h"

#include <windows.h>

#include <cstddef>
#include <utility>

#include "core/install_layout.h"
#include "core/sync.h"
#include "platform/thread.h"

namespace trevalo {

namespace {

constexpr std::size_t fileCount = sizeof payloadFiles / sizeof payloadFiles[0];

// What the prefetch thread hands the install, file by file, in install order.
struct Prefetch {
  Mutex mutex;
  CondVar finished;  // signalled as each file is decoded
  bool started = false;
  std::size_t decoded = 0;  // files decoded so far, the failed ones included
  std::string data[fileCount];
  MaybeError failed[fileCount];
  bool taken[fileCount] = {};
};

Prefetch prefetch;

void decodeAhead() {
  // The window's thread goes first when both want the one core.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  PayloadReader reader;
  for (std::size_t i = 0; i < fileCount; ++i) {
    std::string data;
    MaybeError failed = readPayload(reader, payloadFiles[i], data);
    MutexLock held(prefetch.mutex);
    prefetch.data[i].swap(data);
    prefetch.failed[i] = std::move(failed);
    prefetch.decoded = i + 1;
    prefetch.finished.notifyAll();
  }
}

std::size_t fileIndex(std::string_view name) {
  for (std::size_t i = 0; i < fileCount; ++i)
    if (name == payloadFiles[i]) return i;
  return fileCount;
}

}  // namespace

[[nodiscard]] MaybeError startPayloadPrefetch() {
  MutexLock held(prefetch.mutex);
  if (prefetch.started) return {};
  if (auto failed = startThread([] { decodeAhead(); })) return failed;
  prefetch.started = true;
  return {};
}

[[nodiscard]] MaybeError takePayload(PayloadReader& reader, std::string_view name, std::string& out) {
  std::size_t index = fileIndex(name);
  {
    MutexLock held(prefetch.mutex);
    if (prefetch.started && index < fileCount && !prefetch.taken[index]) {
      while (prefetch.decoded <= index) prefetch.finished.wait(prefetch.mutex);
      prefetch.taken[index] = true;
      if (prefetch.failed[index]) return std::move(prefetch.failed[index]);
      out.swap(prefetch.data[index]);
      std::string().swap(prefetch.data[index]);
      return {};
    }
  }
  return readPayload(reader, name, out);
}

void resetPayloadPrefetchForTesting() {
  MutexLock held(prefetch.mutex);
  if (prefetch.started)
    while (prefetch.decoded < fileCount) prefetch.finished.wait(prefetch.mutex);
  prefetch.started = false;
  prefetch.decoded = 0;
  for (std::size_t i = 0; i < fileCount; ++i) {
    std::string().swap(prefetch.data[i]);
    prefetch.failed[i].reset();
    prefetch.taken[i] = false;
  }
}

}  // namespace trevalo
