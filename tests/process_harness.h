// Starting the project's programs from tests and looking at their windows.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/handle.h"

using namespace trevalo;

// A started program. Its children, and theirs, share its job, so a test can
// wait for the whole tree (the uninstaller continues in a copy of itself).
struct Child {
  UniqueHandle process;
  UniqueHandle job;
  DWORD id = 0;
};

// Starts `commandLine` with the test's environment, changed by `environment`
// (name, value; the value replaces the variable), in `directory` (empty: the
// test's own). Fails the current test and returns an invalid Child on error.
Child startProgram(const std::string& commandLine,
                   const std::vector<std::pair<std::string, std::string>>& environment = {},
                   const std::string& directory = "");

// Waits for the program to end; returns its exit code, or -1 after `ms`.
long waitExit(const Child& child, DWORD ms = 30000);

// Waits until no process of the child's job runs any more; false after `ms`.
bool waitJobEmpty(const Child& child, DWORD ms = 30000);

// Ends every process of the child's job, also one that begins meanwhile,
// and waits as waitJobEmpty does.
bool endJob(const Child& child, DWORD ms = 30000);

// The visible top-level window of process `pid` with class `className`,
// waiting up to `ms` for it to appear; null when none did.
HWND findWindowOf(DWORD pid, const wchar_t* className, DWORD ms = 10000);

// A message box (dialog class #32770) with caption `caption` owned by any
// process but this one, waiting up to `ms`; null when none appeared.
HWND findMessageBox(const std::string& caption, DWORD ms = 10000);

// The message text of a message box.
std::string messageBoxText(HWND box);

// The window's title.
std::string windowTitle(HWND window);

// The colour the screen shows at point (x, y) of the window's client area.
COLORREF screenPixel(HWND window, int x, int y);

// Waits up to `ms` until the installer's window `window` shows its finished
// page (the success card and the tick's box, read from the screen); false
// when it did not. Every text and button of that page comes with them in
// one paint, so the page's buttons act from then on.
bool waitForFinishedPage(HWND window, DWORD ms = 60000);
