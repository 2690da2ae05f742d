#include "tests/wine/wine_faults.h"

#include <windows.h>

#include <cstdio>

#include "core/path.h"
#include "core/text.h"
#include "tests/support/host_path.h"

namespace {

std::string programName() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::string(trevalo::lastElement(trevalo::fromUtf16(path)));
}

// One line appended to the run's record. Every test program of the run
// appends to the same file, so each line is one write to its end.
void record(const std::string& line) {
  wchar_t name[MAX_PATH] = {};
  DWORD length = GetEnvironmentVariableW(L"TREVALO_WINE_FAULTS", name, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  std::string path = hostPath(trevalo::fromUtf16(name));
  HANDLE file = CreateFileW(trevalo::ptr(path).get(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("the record of Wine's faults %s cannot be opened (%lu)\n", path.c_str(), GetLastError());
    return;
  }
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

bool isWineFault(const FailureEvidence& evidence) {
  if (evidence.code == ERROR_INTERNAL_ERROR) return true;
  return evidence.code == ERROR_TIMEOUT && evidence.childLeftNoTrace;
}

bool absorbWineFault(int attempt, const FailureEvidence& evidence, const std::string& what, const std::string& detail) {
  if (attempt >= wineAttempts || !isWineFault(evidence)) return false;
  std::string line = "Wine fault absorbed: " + what + ": " + detail + " (code " + std::to_string(evidence.code) + ")";
  std::printf("%s; made again\n", line.c_str());
  std::fflush(stdout);
  record(programName() + ": " + line + "\n");
  return true;
}
