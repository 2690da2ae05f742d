// The one rule for Wine's faults: what it lets a test make again, and the
// run's record of each absorbed fault.
#include "tests/wine/wine_faults.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/windows_support.h"

namespace {

TEST(WineFaults, OnlyARefusedStartOrAChildThatNeverRanIsWines) {
  const struct {
    const char* what;
    FailureEvidence evidence;
    bool wine;
  } cases[] = {
      {"a start refused with ERROR_INTERNAL_ERROR", {ERROR_INTERNAL_ERROR, false}, true},
      {"a time-out of a child that left no trace", {ERROR_TIMEOUT, true}, true},
      // A runner that misses a child's end gives exactly this: ours.
      {"a time-out of a child that ran", {ERROR_TIMEOUT, false}, false},
      {"a start refused for a reason", {ERROR_ACCESS_DENIED, true}, false},
      {"a missing program", {ERROR_FILE_NOT_FOUND, true}, false},
      {"a failure without a code (an exit status, a cancel)", {0, true}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isWineFault(c.evidence), c.wine) << c.what;
}

TEST(WineFaults, AbsorbedTwiceAtMostEachSaidAndRecorded) {
  TempDirectory temp;
  std::string record = temp.path + "\\faults.log";
  setVariable("TREVALO_WINE_FAULTS", record.c_str());
  FailureEvidence refused{ERROR_INTERNAL_ERROR, false};
  EXPECT_TRUE(absorbWineFault(1, refused, "a start", "first"));
  EXPECT_TRUE(absorbWineFault(2, refused, "a start", "second"));
  EXPECT_FALSE(absorbWineFault(3, refused, "a start", "third")) << "a third refusal must fail the test";
  EXPECT_FALSE(absorbWineFault(1, {ERROR_TIMEOUT, false}, "an install", "ours"));
  setVariable("TREVALO_WINE_FAULTS", nullptr);
  EXPECT_EQ(readBytes(record),
            "wine_faults_test.exe: Wine fault absorbed: a start: first (code 1359)\n"
            "wine_faults_test.exe: Wine fault absorbed: a start: second (code 1359)\n");
}

}  // namespace
