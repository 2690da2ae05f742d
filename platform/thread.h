// The one way the program starts a thread.
#pragma once

#include <windows.h>

#include <memory>
#include <utility>

#include "core/error.h"
#include "platform/handle.h"
#include "platform/system.h"

namespace trevalo {

namespace threadDetail {

// The thread procedure: runs the work it was handed, then frees it.
template <typename Work>
DWORD WINAPI run(void* parameter) {
  std::unique_ptr<Work> work(static_cast<Work*>(parameter));
  (*work)();
  return 0;
}

}  // namespace threadDetail

// Runs `work` on a thread of its own, which frees it when done; nobody
// joins it. Windows' thread call rather than std::thread, whose failure is
// an exception: the program is built without them, and nothing may throw
// into the window procedure anyway. A failure keeps the system's reason
// and code.
template <typename Work>
[[nodiscard]] MaybeError startThread(Work work) {
  auto handed = std::make_unique<Work>(std::move(work));
  UniqueHandle thread(CreateThread(nullptr, 0, threadDetail::run<Work>, handed.get(), 0, nullptr));
  if (!thread.valid()) return systemError(GetLastError(), "не удалось запустить рабочий поток");
  handed.release();  // the thread owns it now
  return {};
}

}  // namespace trevalo
