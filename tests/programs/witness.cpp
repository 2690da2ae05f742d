// A program that only reports that it ran: copied under the names of the
// programs the installer starts (powershell.exe, reg.exe), into PATH and
// into places where it must never be found. Each run appends one line to
// the file named by TREVALO_WITNESS_LOG:
//   <its own full path> TAB <probe results> LF
// and exits with 0. TREVALO_WITNESS_HANDLES lists handle values of the
// parent's (decimal, comma separated); for each the line tells whether the
// value is usable here: "event" (SetEvent worked), "file" (writing "leak"
// worked) or "none".
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/text.h"
#include "tests/programs/program_support.h"

using namespace trevalo;

namespace {

std::string probe(const std::string& list) {
  std::string results;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string value = list.substr(start, end - start);
    start = end + 1;
    HANDLE handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(value.c_str(), nullptr, 10)));
    DWORD written = 0;
    const char* what = "none";
    if (SetEvent(handle))
      what = "event";
    else if (WriteFile(handle, "leak", 4, &written, nullptr) && written == 4)
      what = "file";
    results += value + "=" + what + ";";
  }
  return results;
}

}  // namespace

int main() {
  wchar_t self[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::string line = fromUtf16(self, length) + "\t" + probe(variable(L"TREVALO_WITNESS_HANDLES")) + "\n";
  std::string log = variable(L"TREVALO_WITNESS_LOG");
  if (log.empty()) return 0;
  // Appends are atomic, so runs that overlap do not mix their lines.
  HANDLE file = CreateFileW(ptr(log).get(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  return 0;
}
