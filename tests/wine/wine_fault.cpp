// The rule of wine_faults.h for the end-to-end tests, which are Python and
// cannot link it:
//   wine_fault.exe ATTEMPT CODE NO-TRACE WHAT DETAIL
// NO-TRACE is 1 when the timed-out child shows no sign of having run.
// Exit 0: Wine's fault, absorbed (said on stdout and recorded); 1: not, the
// test fails; 2: bad arguments.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/programs/program_support.h"
#include "tests/wine/wine_faults.h"

int main() {
  std::vector<std::string> args = ownArguments();
  if (args.size() != 6 || (args[3] != "0" && args[3] != "1")) {
    std::fprintf(stderr, "usage: wine_fault.exe ATTEMPT CODE NO-TRACE WHAT DETAIL\n");
    return 2;
  }
  char* end = nullptr;
  long attempt = std::strtol(args[1].c_str(), &end, 10);
  if (*end != '\0' || attempt < 1) return 2;
  unsigned long code = std::strtoul(args[2].c_str(), &end, 10);
  if (*end != '\0') return 2;
  FailureEvidence evidence{static_cast<std::uint32_t>(code), args[3] == "1"};
  return absorbWineFault(static_cast<int>(attempt), evidence, args[4], args[5]) ? 0 : 1;
}
