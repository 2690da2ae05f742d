// Stands in for powershell.exe in the install tests (Wine's own does
// nothing). It records the command line it received and then does what
// TREVALO_FAKE_POWERSHELL says:
//   (unset)  exit 0
//   fail     write TREVALO_FAKE_MESSAGE (UTF-8) to standard error, exit 1
//   hang     never exit
// The record goes to the file named by TREVALO_FAKE_LOG: the raw command
// line, then every argument as CommandLineToArgvW splits it, each ended by
// a NUL byte.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "engine/text.h"

namespace {

std::string variable(const wchar_t* name) {
  wchar_t value[32768];
  DWORD length = GetEnvironmentVariableW(name, value, 32768);
  return length > 0 && length < 32768 ? fromUtf16(value, length) : std::string();
}

void writeAll(HANDLE handle, const std::string& bytes) {
  DWORD written = 0;
  WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

int main() {
  std::string log = variable(L"TREVALO_FAKE_LOG");
  if (!log.empty()) {
    std::string record = fromUtf16(GetCommandLineW());
    record += '\0';
    int count = 0;
    wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; i < count; ++i) {
      record += fromUtf16(list[i]);
      record += '\0';
    }
    LocalFree(list);
    // Written under another name and renamed, so a test that waits for the
    // file never reads half of it.
    std::string partial = log + ".partial";
    HANDLE file = CreateFileW(ptr(partial).get(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    writeAll(file, record);
    CloseHandle(file);
    MoveFileExW(ptr(partial).get(), ptr(log).get(), MOVEFILE_REPLACE_EXISTING);
  }
  std::string mode = variable(L"TREVALO_FAKE_POWERSHELL");
  if (mode == "fail") {
    writeAll(GetStdHandle(STD_ERROR_HANDLE), variable(L"TREVALO_FAKE_MESSAGE"));
    return 1;
  }
  if (mode == "hang") Sleep(INFINITE);
  return 0;
}
