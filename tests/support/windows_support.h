// Helpers shared by the Windows test programs: real directories, files,
// environment variables and message pumping, nothing simulated.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/handle.h"

using namespace trevalo;

// The directory of the running test program, where the build puts the
// helper programs and fixtures.
std::string testDirectory();

// The system directory (C:\windows\system32 under Wine) and the Windows
// directory.
// Whether this process runs under Wine (its ntdll has wine_get_version):
// for the few outcomes where Wine and Windows differ and each is held to
// its own.
bool runningUnderWine();

std::string systemDirectory();
std::string windowsDirectory();

// Under emulation (tools/test.sh, mode emulated) every 32-bit program takes
// a minute to start, far past the install's step limits, so the 32-bit test
// programs start the x86-64 build's helpers instead: TREVALO_CHILD_BUILD
// names that build folder (a host path). Unset, the helpers are this build's.
// The tests folder the stand-ins (stand-ins\powershell, stand-ins\reg) and
// helper programs are taken from.
std::string childProgramsDirectory();
// Where PATH finds Windows' own reg.exe for the install's children: the
// system directory, or under emulation its 64-bit view as a 32-bit process
// names it (Sysnative), so the 64-bit reg.exe runs.
std::string childSystemDirectory();

// A new, empty directory under the temporary folder; removed with
// everything in it by the owner's destructor.
struct TempDirectory {
  std::string path;
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
};

void removeTree(const std::string& path);

// Makes `path` the current directory until the scope ends, then puts the
// previous one back, however the scope is left (a failed ASSERT returns
// early). ok() tells whether the change took.
struct CurrentDirectoryScope {
  std::wstring previous;
  bool changed = false;
  explicit CurrentDirectoryScope(const std::string& path);
  ~CurrentDirectoryScope();
  CurrentDirectoryScope(const CurrentDirectoryScope&) = delete;
  CurrentDirectoryScope& operator=(const CurrentDirectoryScope&) = delete;
  bool ok() const { return changed; }
};

// Sets (or, for null, removes) a variable of this process's environment,
// which child processes inherit.
void setVariable(const char* name, const char* value);

// Whole-file helpers that fail the test on error.
std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
// Reads a file that another handle still has open for writing, or that a
// child has just renamed into place.
std::string readSharedBytes(const std::string& path);
bool isDirectoryPath(const std::string& path);

// The names in a directory, sorted; empty when it does not exist.
std::vector<std::string> listDirectory(const std::string& path);

// A command line split the way Windows' own CommandLineToArgvW splits it.
std::vector<std::string> commandLineToArgv(const std::string& line);

// Starts `path` with `commandLine` the plain way, inheriting every
// inheritable handle of this process (what the runner must never do), and
// waits up to `timeoutMs` for it; false when it could not start or did not end.
bool runInheritingEverything(const std::string& path, const std::string& commandLine, DWORD timeoutMs);

// What `work` writes to this process's standard error stream (the C
// runtime's descriptor 2) while it runs.
std::string standardErrorOf(const std::function<void()>& work);

// Splits NUL-ended fields.
std::vector<std::string> splitFields(const std::string& record);

// Dispatches this thread's messages until `done` returns true or `timeout`
// passes; returns the last value of `done`.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Waits (without pumping) until the file exists.
bool waitForFile(const std::string& path, std::chrono::milliseconds timeout);

// Opens (to wait on, query and end) the process whose decimal id a helper
// program wrote to `pidFile`, waiting up to 10 s for the file. The helpers
// write it under another name and rename it, so it is never seen half
// written. An invalid handle when there is no file or no number in it.
UniqueHandle openFromPidFile(const std::string& pidFile);

// Milliseconds since `start`.
long long millisecondsSince(std::chrono::steady_clock::time_point start);

// Open handles of this process (every handle value Windows accepts) and its
// threads; -1 when the thread snapshot fails.
int handleCount();
int threadCount();
