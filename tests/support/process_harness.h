// Starting the project's programs from tests and looking at their windows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/handle.h"

using namespace trevalo;

// A started program. Its children, and theirs, share its job, so a test can
// wait for the whole tree (the uninstaller continues in a copy of itself).
// A file removed by its owner's destructor.
struct OwnedFile {
  std::string path;
  OwnedFile() = default;
  OwnedFile(OwnedFile&& other) noexcept : path(std::exchange(other.path, {})) {}
  OwnedFile& operator=(OwnedFile&& other) noexcept {
    if (this != &other) {
      remove();
      path = std::exchange(other.path, {});
    }
    return *this;
  }
  ~OwnedFile() { remove(); }
  void remove();
};

struct Child {
  UniqueHandle process;
  UniqueHandle job;
  DWORD id = 0;
  OwnedFile output;  // where its standard output and error go (captureOutput), or no path
};

// Starts `commandLine` with the test's environment, changed by `environment`
// (name, value; the value replaces the variable), in `directory` (empty: the
// test's own). With `captureOutput` its standard output and error go to a
// new file (Child::output) and it inherits that handle alone. Fails the
// current test and returns an invalid Child on error.
Child startProgram(const std::string& commandLine,
                   const std::vector<std::pair<std::string, std::string>>& environment = {},
                   const std::string& directory = "", bool captureOutput = false);

// What a child started with captureOutput has written so far.
std::string childOutput(const Child& child);

// The Windows code of the last failure a program reported on its standard
// error stream ("WHAT (code N): TEXT", the line the installer writes for a
// failed install and the uninstaller for a failed start), or 0.
std::uint32_t reportedFailureCode(const std::string& output, const std::string& what);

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
