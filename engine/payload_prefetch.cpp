#include "engine/payload_prefetch.h"

#include <windows.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "core/install_layout.h"
#include "core/sync.h"
#include "platform/thread.h"

namespace trevalo {

namespace {

constexpr std::size_t fileCount = sizeof payloadFiles / sizeof payloadFiles[0];

// One payload file as the prefetch thread decoded it.
struct Decoded {
  std::string data;
  MaybeError failed;
  bool taken = false;
};

// What the prefetch thread hands the install, file by file, in install
// order. All zero until a start (the files are made then), so it takes no
// bytes in the executable.
struct Prefetch {
  Mutex mutex;
  CondVar finished;  // signalled as each file is decoded
  std::size_t decoded = 0;  // files decoded so far, the failed ones included
  std::vector<Decoded> files;  // empty until started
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
    prefetch.files[i].data.swap(data);
    prefetch.files[i].failed = std::move(failed);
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
  if (!prefetch.files.empty()) return {};
  prefetch.files.resize(fileCount);
  if (auto failed = startThread([] { decodeAhead(); })) {
    prefetch.files.clear();
    return failed;
  }
  return {};
}

[[nodiscard]] MaybeError takePayload(PayloadReader& reader, std::string_view name, std::string& out) {
  std::size_t index = fileIndex(name);
  {
    MutexLock held(prefetch.mutex);
    if (!prefetch.files.empty() && index < fileCount && !prefetch.files[index].taken) {
      while (prefetch.decoded <= index) prefetch.finished.wait(prefetch.mutex);
      Decoded& file = prefetch.files[index];
      file.taken = true;
      if (file.failed) return std::move(file.failed);
      out.swap(file.data);
      std::string().swap(file.data);
      return {};
    }
  }
  return readPayload(reader, name, out);
}

void resetPayloadPrefetchForTesting() {
  MutexLock held(prefetch.mutex);
  if (!prefetch.files.empty())
    while (prefetch.decoded < fileCount) prefetch.finished.wait(prefetch.mutex);
  prefetch.files.clear();
  prefetch.decoded = 0;
}

}  // namespace trevalo
