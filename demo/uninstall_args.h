// The uninstaller's command line and exit codes.
//
//   Uninstall.exe          asks for confirmation, then removes TREVALO; this is
//                          what the uninstall entry starts
//   Uninstall.exe /S       the same without any window, for automation; the exit
//                          code tells the result
//   COPY /continue DIR PROCESS PIPE [/S]
//                          internal: the uninstaller's temporary copy, which does
//                          the work so that the original file can be removed too
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace trevalo {

enum : int {
  exitRemoved = 0,     // everything the installer created is gone (or was never there)
  exitCancelled = 1,   // the user answered no; nothing was touched
  exitRefused = 2,     // TREVALO runs from the folder; nothing was removed
  exitIncomplete = 3,  // some items could not be removed
  exitNotStarted = 4,  // bad command line, not a TREVALO folder, or no temporary copy
};

struct UninstallArgs {
  bool silent = false;
  bool continuing = false;               // this process is the temporary copy
  std::string installDir;                // continuing: the folder being removed
  unsigned long long parentProcess = 0;  // continuing: inherited handle of the original uninstaller
  unsigned long long resultPipe = 0;     // continuing: inherited pipe end for the result byte
};

// Reads the arguments after the program name. Options are case-insensitive;
// anything unknown is an error naming it.
[[nodiscard]] MaybeError parseUninstallArgs(const std::vector<std::string>& args, UninstallArgs& out);

// The command line that starts the temporary copy `program` with `args`.
std::string continueCommandLine(std::string_view program, const UninstallArgs& args);

}  // namespace trevalo
