// The entry of every GoogleTest program here: GoogleTest's own, except that a
// run where some test skipped and none failed exits with 77, which CTest
// reports as "Not Run" (SKIP_RETURN_CODE), so a skip never reads as a pass.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  if (result == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0) return 77;
  return result;
}
