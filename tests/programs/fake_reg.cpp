// Stands in for reg.exe where a test needs one value to fail: it passes
// every command on to the real reg.exe of the system directory, except the
// one whose value name (after "/v") is TREVALO_FAKE_REG_FAIL (a message on
// standard error and exit code 1) or TREVALO_FAKE_REG_HANG (never exits).
// The message is in UTF-8, or in the code page TREVALO_FAKE_CODEPAGE names
// (866: what the real reg.exe writes on a Russian Windows).
#include <windows.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "tests/programs/program_support.h"

using namespace trevalo;

int main() {
  std::vector<std::string> arguments = ownArguments();
  if (!arguments.empty()) arguments.erase(arguments.begin());

  std::string value;
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
    if (arguments[i] == "/v") value = arguments[i + 1];
  if (!value.empty() && value == variable(L"TREVALO_FAKE_REG_FAIL")) {
    std::string message = inFakeCodePage("ОШИБКА: отказано в доступе к разделу реестра.\r\n");
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), message.data(), static_cast<DWORD>(message.size()), &written, nullptr);
    return 1;
  }
  if (!value.empty() && value == variable(L"TREVALO_FAKE_REG_HANG")) Sleep(INFINITE);

  wchar_t system[MAX_PATH];
  UINT length = GetSystemDirectoryW(system, MAX_PATH);
  std::string real = fromUtf16(system, length) + "\\reg.exe";
  HANDLE process = startWithStandardHandles(real, arguments);
  if (process == nullptr) return 98;
  WaitForSingleObject(process, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return static_cast<int>(code);
}
