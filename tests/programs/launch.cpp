// Starts a Windows program with variables set on the Windows side, which is
// the only way to give a program under Wine its own LOCALAPPDATA and PATH
// (Wine rewrites both from its profile when a process starts from Linux).
//   launch.exe [NAME=VALUE ...] -- PROGRAM [ARGUMENTS]
// VALUE may name other variables as %NAME%; an empty VALUE removes NAME.
// Everything after " -- " is passed on as written. Waits for the program and
// exits with its exit code (255 when it cannot be started).
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

#include "tests/programs/program_support.h"

int main() {
  std::wstring line = GetCommandLineW();
  std::size_t split = line.find(L" -- ");
  if (split == std::wstring::npos) {
    std::fprintf(stderr, "usage: launch.exe [NAME=VALUE ...] -- PROGRAM [ARGUMENTS]\n");
    return 255;
  }
  std::wstring command = line.substr(split + 4);

  int count = 0;
  wchar_t** args = CommandLineToArgvW(line.substr(0, split).c_str(), &count);
  for (int i = 1; i < count; ++i) {
    std::wstring assignment = args[i];
    std::size_t equals = assignment.find(L'=');
    if (equals == std::wstring::npos || equals == 0) continue;
    std::wstring name = assignment.substr(0, equals);
    std::wstring value = assignment.substr(equals + 1);
    if (value.empty()) {
      SetEnvironmentVariableW(name.c_str(), nullptr);
      continue;
    }
    wchar_t expanded[32768];
    DWORD length = ExpandEnvironmentStringsW(value.c_str(), expanded, 32768);
    SetEnvironmentVariableW(name.c_str(), length > 0 && length <= 32768 ? expanded : value.c_str());
  }
  LocalFree(args);

  // The program gets this one's standard handles, so what it says on its
  // standard error stream (an installer's failure with its code) reaches
  // the test.
  STARTUPINFOW startup = ownStandardHandles();
  PROCESS_INFORMATION process{};
  if (!createProcessPastWineRefusals(nullptr, command.data(), TRUE, 0, nullptr, nullptr, &startup, &process,
                                     "the program")) {
    std::fprintf(stderr, "launch.exe: cannot start the program (error %lu)\n",
                 static_cast<unsigned long>(GetLastError()));
    return 255;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 255;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
