// The window thread's message loop.
#pragma once

namespace trevalo {

// Runs until the quit message arrives or GetMessageW fails (logged as
// "GetMessage failed").
void runMessageLoop();

}  // namespace trevalo
