// The window thread's message loop.
#pragma once

// Runs until the quit message arrives or GetMessageW fails (logged as
// "GetMessage failed").
void runMessageLoop();
