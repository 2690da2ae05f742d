// Writes the arguments its C runtime split from its command line (the
// wmain argument vector, not CommandLineToArgvW) to the file named by
// TREVALO_ARGV_RECORD, each as UTF-8 ended by a NUL byte, argv[0] first.
// This is what a program such as reg.exe receives.
#include <windows.h>

#include <string>

#include "core/text.h"

using namespace trevalo;

int wmain(int argc, wchar_t** argv) {
  wchar_t path[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"TREVALO_ARGV_RECORD", path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 2;
  std::string record;
  for (int i = 0; i < argc; ++i) {
    record += fromUtf16(argv[i]);
    record += '\0';
  }
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
  CloseHandle(file);
  return 0;
}
