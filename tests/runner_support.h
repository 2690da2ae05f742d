// runHidden for a test that needs its child started.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/context.h"
#include "engine/core/error.h"
#include "engine/process_runner.h"
#include "tests/windows_support.h"

// A start Wine refused (wineRefusedRunText) tells nothing of the runner or
// of the child, so it is said on stdout and made again, twice at most.
[[nodiscard]] inline MaybeError runHiddenPastWineRefusals(const Context& context, std::chrono::nanoseconds limit,
                                                          const std::string& program,
                                                          const std::vector<std::string>& arguments) {
  std::string name = program.substr(program.find_last_of('\\') + 1);
  MaybeError failed = runHidden(context, limit, program, arguments);
  for (int again = 1; again <= 2 && failed && wineRefusedRunText(failed->text, name) && !contextDone(context);
       ++again) {
    std::printf("Wine refused a start (%s); made again\n", failed->text.c_str());
    std::fflush(stdout);
    failed = runHidden(context, limit, program, arguments);
  }
  return failed;
}
