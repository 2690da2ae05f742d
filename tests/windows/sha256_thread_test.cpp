// SHA-256 on the threads Windows starts, where the installer hashes the
// payload: 32-bit Windows does not align a new thread's stack to the 16
// bytes that SSE code expects, which the processor's SHA instructions use.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/sha256.h"

using namespace trevalo;

namespace {

struct Work {
  std::string data;
  Sha256Digest digest{};
};

DWORD WINAPI hash(void* parameter) {
  auto* work = static_cast<Work*>(parameter);
  work->digest = sha256(work->data);
  return 0;
}

TEST(Sha256OnAWindowsThread, SameDigestAsThePortableRounds) {
  for (std::size_t length : {0u, 64u, 1000u, 1048576u + 3u}) {
    Work work{std::string(length, 'q'), {}};
    HANDLE thread = CreateThread(nullptr, 0, hash, &work, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(work.digest, sha256Portable(work.data)) << length << " bytes";
  }
}

}  // namespace
