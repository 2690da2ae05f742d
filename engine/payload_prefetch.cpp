#include "engine/payload_prefetch.h"

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <utility>

#include "core/install_layout.h"
#include "core/sync.h"
#include "platform/thread.h"

namespace trevalo {

namespace {

constexpr std::size_t fileCount = sizeof payloadFiles / sizeof payloadFiles[0];

// The files as the prefetch thread decoded them.
struct Decoded {
  DecodedFile files[fileCount];
  std::unique_ptr<unsigned char[], FreeMemory> stream;
};

// What the prefetch thread hands the install, file by file, in install
// order. All zero until a start, so it takes no bytes in the executable.
struct Prefetch {
  Mutex mutex;
  CondVar finished;  // signalled when the decoding has ended
  bool started = false;
  bool done = false;
  std::unique_ptr<Decoded> decoded;  // once done
  bool taken[fileCount] = {};
  std::size_t holders = 0;  // PayloadFiles that still read the stream
};

Prefetch prefetch;
PrefetchHook decodedHook = nullptr;

void decodeAhead() {
  // The window's thread goes first when both want the one core.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  auto decoded = std::make_unique<Decoded>();
  decodePayload(payloadFiles, fileCount, decoded->files, decoded->stream);
  if (decodedHook != nullptr) decodedHook();
  MutexLock held(prefetch.mutex);
  prefetch.decoded = std::move(decoded);
  prefetch.done = true;
  prefetch.finished.notifyAll();
}

std::size_t fileIndex(std::string_view name) {
  for (std::size_t i = 0; i < fileCount; ++i)
    if (name == payloadFiles[i]) return i;
  return fileCount;
}

// The decoded stream goes once every file has been taken and no taker
// reads it any more. The caller holds the mutex.
void freeWhenUnused() {
  for (bool taken : prefetch.taken)
    if (!taken) return;
  if (prefetch.holders == 0) prefetch.decoded.reset();
}

void letGo(PayloadFile& file) {
  if (file.shared != nullptr) {
    MutexLock held(prefetch.mutex);
    --prefetch.holders;
    freeWhenUnused();
  }
  file.shared = nullptr;
  file.sharedSize = 0;
  std::string().swap(file.own);
}

}  // namespace

PayloadFile::~PayloadFile() { letGo(*this); }

[[nodiscard]] MaybeError startPayloadPrefetch() {
  MutexLock held(prefetch.mutex);
  if (prefetch.started) return {};
  if (auto failed = startThread([] { decodeAhead(); })) return failed;
  prefetch.started = true;
  return {};
}

[[nodiscard]] MaybeError takePayload(PayloadReader& reader, std::string_view name, PayloadFile& out) {
  letGo(out);
  std::size_t index = fileIndex(name);
  {
    MutexLock held(prefetch.mutex);
    if (prefetch.started && index < fileCount && !prefetch.taken[index]) {
      while (!prefetch.done) prefetch.finished.wait(prefetch.mutex);
      prefetch.taken[index] = true;
      DecodedFile& file = prefetch.decoded->files[index];
      MaybeError failed = std::move(file.failed);
      if (!failed && file.inStream) {
        out.shared = reinterpret_cast<const char*>(prefetch.decoded->stream.get()) + file.at;
        out.sharedSize = file.size;
        ++prefetch.holders;
      }
      // A file that is not in the stream has its own bytes; `out` has none.
      if (!failed) out.own.swap(file.own);
      freeWhenUnused();
      return failed;
    }
  }
  return readPayload(reader, name, out.own);
}

[[nodiscard]] bool awaitPrefetch(const Context& context) {
  MutexLock held(prefetch.mutex);
  // A cancel does not wake this wait, so it looks again every 20 ms.
  while (prefetch.started && !prefetch.done && !contextDone(context))
    prefetch.finished.waitUntil(prefetch.mutex, Clock::now() + std::chrono::milliseconds(20));
  return !contextDone(context);
}

PrefetchHook setPrefetchDecodedHookForTesting(PrefetchHook hook) { return std::exchange(decodedHook, hook); }

void resetPayloadPrefetchForTesting() {
  MutexLock held(prefetch.mutex);
  if (prefetch.started)
    while (!prefetch.done) prefetch.finished.wait(prefetch.mutex);
  prefetch.decoded.reset();
  for (bool& taken : prefetch.taken) taken = false;
  prefetch.started = prefetch.done = false;
  prefetch.holders = 0;
}

}  // namespace trevalo
