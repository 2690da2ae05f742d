// Starting a child process that inherits exactly the handles it is given and
// nothing else of ours: the one launcher of the installer and the demo
// uninstaller.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "platform/handle.h"

namespace trevalo {

// The null device, opened inheritable, for reading (standard input) or for
// writing (standard output or error). Invalid on failure.
UniqueHandle openNullDevice(DWORD access);

struct ChildProcess {
  UniqueHandle process;
  UniqueHandle thread;
  DWORD id = 0;
};

// How a child starts. Every handle named here must be inheritable, and only
// these are inherited (an explicit handle list), so handles that other
// threads make inheritable meanwhile do not leak into the child.
struct LaunchOptions {
  // The child's standard handles; when none is set the child gets none of
  // ours (STARTF_USESTDHANDLES is not used).
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
  // Further handles the child receives, by value on its command line say.
  std::vector<HANDLE> inherit;
  // The child's current directory; empty means the installer's own.
  std::string currentDirectory;
  // Starts the child's window hidden (STARTF_USESHOWWINDOW with SW_HIDE); no
  // console flag is passed either way.
  bool hidden = false;
};

// Starts `path` (used as the application name, never searched for) with
// `commandLine`, the installer's environment and `options`. A failure reads
// "<path>: <system message>" ("не удалось подготовить запуск <path>: …" when
// the handle list cannot be made) and keeps the Windows error code.
[[nodiscard]] MaybeError startChildProcess(const std::string& path, const std::string& commandLine,
                                           const LaunchOptions& options, ChildProcess& child);

}  // namespace trevalo
