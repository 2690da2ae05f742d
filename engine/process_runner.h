// Runs one external program hidden, to its end, within a time limit of its
// own and under the caller's context, and turns every way that can fail into
// one error whose text can be shown to the user as it is.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace trevalo {

// Test seams; each sets a value and returns the one it replaced.
// How long a run waits, once the child has exited or its context has ended,
// for the child to exit and its error output to end: 2 s.
std::chrono::nanoseconds setRunnerGracePeriodForTesting(std::chrono::nanoseconds period);
// The code page of a child's error output that is not UTF-8: 0, the
// default, means the console's OEM code page (GetOEMCP). Tests set it, as
// Wine's OEM code page follows the host's locale.
unsigned setRunnerOutputCodePageForTesting(unsigned codePage);

// Runs `program` with `arguments` and returns no error when it exited with
// code 0. `program` without a directory part is looked for along PATH with
// the PATHEXT extensions (never in the current directory). The child starts
// with its window hidden, standard input and output on the null device and
// standard error read into memory; it is killed as soon as `context` ends or
// `limit` has passed. The result, first match wins:
//   `context` ended         "Установка отменена или истекло время ожидания"
//   `limit` passed          "<name>: превышено время ожидания"
//   the run failed          "<name>: <why>: <first 400 characters of the error output>"
// where <name> is the last element of `program` and <why> is "exit status N"
// (N of 65536 and more as "0x" and hex) or the reason it could not run.
// Error output that is valid UTF-8 is quoted as it is; any other is taken
// to be in the console's code page (reg.exe and Windows PowerShell write
// Russian errors in code page 866) and converted before it is cut.
[[nodiscard]] MaybeError runHidden(const Context& context, std::chrono::nanoseconds limit, const std::string& program,
                                   const std::vector<std::string>& arguments);

}  // namespace trevalo
