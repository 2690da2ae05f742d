// One install attempt from beginning to end, on the install worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/context.h"
#include "core/error.h"

namespace trevalo {

// Test seams; each sets a value and returns the one it replaced.
// How long the shortcut script may run: 20 s; and each reg.exe command: 8 s.
std::chrono::nanoseconds setShortcutStepLimitForTesting(std::chrono::nanoseconds limit);
std::chrono::nanoseconds setRegistryStepLimitForTesting(std::chrono::nanoseconds limit);
// None in the program: called with each payload file's target path right
// after the replace and before its read-back, so a test can change what was
// installed.
using AfterReplaceHook = void (*)(const std::string& target);
AfterReplaceHook setAfterReplaceHookForTesting(AfterReplaceHook hook);

// The application directory: LOCALAPPDATA as it is (not trimmed) joined
// with "TREVALO".
std::string installDirectory();

// Whether a LOCALAPPDATA value can hold the application directory: an
// absolute path. A blank or relative one would put the directory, and the
// paths written into the shortcuts and the uninstall entry, below whatever
// folder started the installer.
bool usableLocalAppData(const std::string& value);

// How the install tells its caller how far it got: a percentage and a status
// text, on the install's own thread. The window's side hands it in.
using ProgressReport = void (*)(std::int32_t percent, const std::string& status);

// Creates the application directory, deploys TREVALO.exe, Uninstall.exe and
// TREVALO.ico through temporary files, an atomic replace and a SHA-256
// read-back, creates the shortcuts (the desktop one when `desktop` is set),
// writes the uninstall entry and checks the installed executable's size.
// Reports progress at 18, 48, 74 and 94 % through `report`. `context` is tested before each
// payload file and ends every child process. Returns the first failure, a
// text fit to show the user; nothing done before it is undone.
[[nodiscard]] MaybeError install(const Context& context, bool desktop, ProgressReport report);

}  // namespace trevalo
