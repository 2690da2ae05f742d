// A GoogleTest program that ends its run the way TREVALO_PROBE says, for
// tests/tooling/verdict_test.py: each way but "pass" and "skip" must read as
// failed through the real path (CTest, tests/support/verdict.py, wine-run).
//   pass        both tests pass
//   skip        one test skips
//   fail        one test fails
//   exit0       std::exit(0) in the middle of the run
//   terminate   TerminateProcess(itself, 0) in the middle of the run
//   code333     std::exit(333) in the middle (a waiting 333 arrives as 77)
//   crash       a write through a null pointer
//   overflow    a stack overflow
//   hang        waits until it is killed
#include <windows.h>

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <string>

namespace {

std::string probe() {
  const char* value = std::getenv("TREVALO_PROBE");
  return value ? value : "pass";
}

// More than any thread's stack (1 MiB here): the stack probe that comes
// with a large allocation on it runs into the guard page.
void overflowTheStack(std::size_t bytes) {
  volatile char* block = static_cast<char*>(_alloca(bytes));
  block[0] = 1;
}

}  // namespace

TEST(Probe, First) { SUCCEED(); }

TEST(Probe, Second) {
  std::string how = probe();
  if (how == "skip") {
    GTEST_SKIP() << "the probe skips";
  }
  if (how == "fail") {
    FAIL() << "the probe fails";
  }
  if (how == "exit0") std::exit(0);
  if (how == "terminate") TerminateProcess(GetCurrentProcess(), 0);
  if (how == "code333") std::exit(333);
  if (how == "crash") *static_cast<volatile int*>(nullptr) = 1;
  if (how == "overflow") overflowTheStack(std::size_t{64} << 20);
  if (how == "hang") Sleep(INFINITE);
}
