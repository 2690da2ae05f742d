// The runner's tests: their world, and runHidden for a test that needs its
// child started.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "engine/process_runner.h"
#include "tests/support/windows_support.h"
#include "tests/wine/wine_faults.h"

// PATH holds the helper programs (runner_child.exe) and the system; PATHEXT
// the usual list; the grace period and output code page as shipped, put back
// after each test.
struct RunnerWorld : ::testing::Test {
  TempDirectory temp;
  std::string programs = testDirectory() + "\\programs";

  void SetUp() override {
    setVariable("PATH", (programs + ";" + systemDirectory() + ";" + windowsDirectory()).c_str());
    setVariable("PATHEXT", ".COM;.EXE;.BAT;.CMD");
    trevalo::setRunnerGracePeriodForTesting(std::chrono::seconds(2));
  }
  void TearDown() override {
    trevalo::setRunnerGracePeriodForTesting(std::chrono::seconds(2));
    trevalo::setRunnerOutputCodePageForTesting(0);
  }
};

// A start Wine refused (tests/wine/wine_faults.h) tells nothing of the
// runner or of the child, and changed nothing: it is made again, twice at
// most. These tests expect their own results (time-outs included), so only
// a refusal is Wine's here.
[[nodiscard]] inline trevalo::MaybeError runHiddenPastWineRefusals(const trevalo::Context& context,
                                                                   std::chrono::nanoseconds limit,
                                                                   const std::string& program,
                                                                   const std::vector<std::string>& arguments) {
  for (int attempt = 1;; ++attempt) {
    trevalo::MaybeError failed = trevalo::runHidden(context, limit, program, arguments);
    if (!failed || trevalo::contextDone(context) ||
        !absorbWineFault(attempt, {failed->code}, "a start by the runner", failed->text))
      return failed;
  }
}
