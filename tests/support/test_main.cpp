// The entry of every GoogleTest program here: GoogleTest's own, except that
//  - a run where some test skipped and none failed exits with 77, which CTest
//    reports as "Not Run" (SKIP_RETURN_CODE), so a skip never reads as a pass;
//  - its last line is the closing record tests/support/verdict.py requires
//    ("TREVALO-TEST-END ran=N failed=F skipped=S"), so a program killed,
//    crashed or ended early, or one that ran no test, never reads as passed;
//  - TREVALO_CASE (from tools/check), where set, is the filter, over the one
//    the command line gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (const char* only = std::getenv("TREVALO_CASE"); only != nullptr && *only != '\0') GTEST_FLAG_SET(filter, only);
  int result = RUN_ALL_TESTS();
  const testing::UnitTest& run = *testing::UnitTest::GetInstance();
  std::fflush(stdout);
  std::printf("TREVALO-TEST-END ran=%d failed=%d skipped=%d\n", run.test_to_run_count(), run.failed_test_count(),
              run.skipped_test_count());
  std::fflush(stdout);
  if (result == 0 && run.skipped_test_count() > 0) return 77;
  return result;
}
