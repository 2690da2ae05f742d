// Finding out whether the installed application is running.
#pragma once

#include <string>

namespace trevalo {

// True when some process runs the program file `exePath`. Processes are
// matched by their image file, not by name, so another program that happens
// to be called TREVALO.exe does not count.
bool programRunning(const std::string& exePath);

}  // namespace trevalo
