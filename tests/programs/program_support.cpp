#include "tests/programs/program_support.h"

#include <shellapi.h>

#include <cstdlib>

#include "core/command_line.h"
#include "core/text.h"
#include "tests/wine/wine_faults.h"

using namespace trevalo;

std::string variable(const wchar_t* name) {
  wchar_t value[32768];
  DWORD length = GetEnvironmentVariableW(name, value, 32768);
  return length > 0 && length < 32768 ? fromUtf16(value, length) : std::string();
}

DWORD waitScale() {
  std::string scale = variable(L"TREVALO_WAIT_SCALE");
  DWORD value = 0;
  for (char c : scale) {
    if (c < '0' || c > '9' || value > 1000) return 1;
    value = value * 10 + static_cast<DWORD>(c - '0');
  }
  return value == 0 ? 1 : value;
}

std::string inFakeCodePage(const std::string& text) {
  std::string name = variable(L"TREVALO_FAKE_CODEPAGE");
  if (name.empty() || text.empty()) return text;
  UINT codePage = static_cast<UINT>(std::strtoul(name.c_str(), nullptr, 10));
  auto wide = ptr(text);
  int size = WideCharToMultiByte(codePage, 0, wide.get(), -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return "stand-in: Windows cannot write code page " + name;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, wide.get(), -1, bytes.data(), size, nullptr, nullptr);
  bytes.pop_back();  // the NUL
  return bytes;
}

std::vector<std::string> ownArguments() {
  int count = 0;
  wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(fromUtf16(list[i]));
  LocalFree(list);
  return out;
}

STARTUPINFOW ownStandardHandles() {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  return startup;
}

HANDLE startWithStandardHandles(const std::string& path, const std::vector<std::string>& arguments) {
  auto line = ptr(buildCommandLine(path, arguments));
  STARTUPINFOW startup = ownStandardHandles();
  PROCESS_INFORMATION info{};
  if (!createProcessPastWineRefusals(ptr(path).get(), line.get(), TRUE, 0, nullptr, nullptr, &startup, &info,
                                     path.c_str()))
    return nullptr;
  CloseHandle(info.hThread);
  return info.hProcess;
}

BOOL createProcessPastWineRefusals(const wchar_t* application, wchar_t* commandLine, BOOL inheritHandles, DWORD flags,
                                   void* environment, const wchar_t* directory, STARTUPINFOW* startup,
                                   PROCESS_INFORMATION* process, const char* what) {
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(application, commandLine, nullptr, nullptr, inheritHandles, flags, environment, directory,
                       startup, process))
      return TRUE;
    DWORD failure = GetLastError();
    // A refused start made nothing: no process, nothing to put back.
    if (!absorbWineFault(attempt, {failure}, "the start of a program", what)) {
      SetLastError(failure);
      return FALSE;
    }
  }
}
