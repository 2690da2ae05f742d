// Stands in for reg.exe where a test needs one value to fail: it passes
// every command on to the real reg.exe of the system directory, except the
// one whose value name (after "/v") is TREVALO_FAKE_REG_FAIL (a message on
// standard error and exit code 1) or TREVALO_FAKE_REG_HANG (never exits).
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "engine/command_line.h"
#include "engine/text.h"

namespace {

std::string variable(const wchar_t* name) {
  wchar_t value[1024];
  DWORD length = GetEnvironmentVariableW(name, value, 1024);
  return length > 0 && length < 1024 ? fromUtf16(value, length) : std::string();
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(fromUtf16(list[i]));
  LocalFree(list);

  std::string value;
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
    if (arguments[i] == "/v") value = arguments[i + 1];
  if (!value.empty() && value == variable(L"TREVALO_FAKE_REG_FAIL")) {
    std::string message = "ОШИБКА: отказано в доступе к разделу реестра.\r\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), message.data(), static_cast<DWORD>(message.size()), &written, nullptr);
    return 1;
  }
  if (!value.empty() && value == variable(L"TREVALO_FAKE_REG_HANG")) Sleep(INFINITE);

  wchar_t system[MAX_PATH];
  UINT length = GetSystemDirectoryW(system, MAX_PATH);
  std::string real = fromUtf16(system, length) + "\\reg.exe";
  auto line = ptr(buildCommandLine(real, arguments));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(ptr(real).get(), line.get(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
    return 98;
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return static_cast<int>(code);
}
