// Starting a child process that inherits exactly the three standard handles
// it is given and nothing else of ours.
#pragma once

#include <windows.h>

#include <string>

#include "engine/error.h"
#include "platform/handle.h"

// The null device, opened inheritable, for reading (standard input) or for
// writing (standard output or error). Invalid on failure.
UniqueHandle openNullDevice(DWORD access);

struct ChildProcess {
  UniqueHandle process;
  UniqueHandle thread;
  DWORD id = 0;
};

// Starts `path` (used as the application name, never searched for) with
// `commandLine`, the installer's environment and current directory, and the
// three standard handles, which must be inheritable. Only those handles are
// inherited (an explicit handle list), so handles that other threads make
// inheritable meanwhile do not leak into the child. `hidden` starts the
// child's window hidden (STARTF_USESHOWWINDOW with SW_HIDE); no console flag
// is passed either way. A failure reads "<path>: <system message>".
MaybeError startChildProcess(const std::string& path, const std::string& commandLine, bool hidden, HANDLE input,
                             HANDLE output, HANDLE error, ChildProcess& child);
