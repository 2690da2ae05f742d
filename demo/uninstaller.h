// The uninstaller program: command line, dialogs and the two processes.
#pragma once

namespace trevalo {

// Runs the uninstaller for the command line `commandLine` (as GetCommandLineW
// gives it) and returns the process exit code (exitRemoved ... exitNotStarted).
int runUninstaller(const wchar_t* commandLine);

}  // namespace trevalo
