// A DLL planted beside a program under the name of a system DLL. If it is
// ever loaded, its entry point appends its own path and a line feed (UTF-8)
// to the file named by TREVALO_PLANTED_LOG. It exports nothing, and uses
// kernel32 only, so loading it needs nothing from beside it.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t log[MAX_PATH];
  DWORD logLength = GetEnvironmentVariableW(L"TREVALO_PLANTED_LOG", log, MAX_PATH);
  if (logLength == 0 || logLength >= MAX_PATH) return TRUE;
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  char line[4 * MAX_PATH + 1];
  int bytes = WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(length), line, 4 * MAX_PATH, nullptr, nullptr);
  line[bytes] = '\n';
  HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return TRUE;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(bytes + 1), &written, nullptr);
  CloseHandle(file);
  return TRUE;
}
