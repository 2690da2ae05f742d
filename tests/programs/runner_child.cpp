// A child program for the runner and launch tests. Its arguments are a
// little script of commands run in order, e.g.
//   runner_child.exe stderr-ascii 401 exit 1
// With no arguments the script comes from TREVALO_CHILD_SCRIPT (blank
// separated), for tests that start it the way the installer starts TREVALO.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/text.h"
#include "tests/programs/program_support.h"

using namespace trevalo;

namespace {

HANDLE errorOutput() { return GetStdHandle(STD_ERROR_HANDLE); }

void writeAll(HANDLE handle, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    DWORD written = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 65536));
    if (!WriteFile(handle, bytes.data() + at, want, &written, nullptr) || written == 0) return;
    at += written;
  }
}

// Written under a temporary name, then renamed: a test that waits for the
// file never reads it half written.
void writeFileBytes(const std::string& path, const std::string& bytes) {
  std::string partial = path + ".part";
  HANDLE file = CreateFileW(ptr(partial).get(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) ExitProcess(90);
  writeAll(file, bytes);
  CloseHandle(file);
  if (!MoveFileExW(ptr(partial).get(), ptr(path).get(), MOVEFILE_REPLACE_EXISTING)) ExitProcess(91);
}

// `count` characters from a cycle of `units`.
std::string cycle(const std::vector<std::string>& units, unsigned long count) {
  std::string out;
  for (unsigned long i = 0; i < count; ++i) out += units[i % units.size()];
  return out;
}

std::string ownPath() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fromUtf16(path, length);
}

// One writer of a flood: 64 KiB blocks to standard error without pause
// until its time is up or the reading end is gone.
struct Flood {
  ULONGLONG until;
};

// Flood writers started, and those that have written two blocks: through
// the runner's 64 KiB pipe the second goes in only after the reader has
// taken some of the first.
volatile LONG floodWriters = 0;
volatile LONG floodWritersRead = 0;

DWORD WINAPI floodErrorOutput(void* parameter) {
  ULONGLONG until = static_cast<Flood*>(parameter)->until;
  delete static_cast<Flood*>(parameter);
  std::string block(65536, 'f');
  DWORD written = 0;
  int blocks = 0;
  while (GetTickCount64() < until) {
    if (!WriteFile(errorOutput(), block.data(), static_cast<DWORD>(block.size()), &written, nullptr)) break;
    if (++blocks == 2) InterlockedIncrement(&floodWritersRead);
  }
  return 0;
}

// Waits up to 30 s for `path` to exist.
void waitForFile(const std::string& path) {
  auto wide = ptr(path);
  for (int i = 0; i < 3000 && GetFileAttributesW(wide.get()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
}

// Starts another copy of this program with `script`, inheriting our
// standard handles, and does not wait for it.
void spawn(const std::vector<std::string>& script) {
  HANDLE process = startWithStandardHandles(ownPath(), script);
  if (process == nullptr) ExitProcess(91);
  CloseHandle(process);
}

}  // namespace

int main() {
  std::vector<std::string> all = ownArguments();
  std::vector<std::string> script(all.begin() + (all.empty() ? 0 : 1), all.end());
  if (script.empty()) {
    wchar_t value[4096];
    DWORD length = GetEnvironmentVariableW(L"TREVALO_CHILD_SCRIPT", value, 4096);
    std::string text = fromUtf16(value, length < 4096 ? length : 0);
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find(' ', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) script.push_back(text.substr(start, end - start));
      start = end + 1;
    }
  }

  for (std::size_t i = 0; i < script.size(); ++i) {
    const std::string& command = script[i];
    auto next = [&]() -> std::string { return i + 1 < script.size() ? script[++i] : std::string(); };
    auto number = [&]() { return std::strtoul(next().c_str(), nullptr, 0); };
    if (command == "exit") {
      ExitProcess(static_cast<UINT>(number()));
    } else if (command == "sleep") {
      Sleep(static_cast<DWORD>(number()));
    } else if (command == "stderr-text") {
      writeAll(errorOutput(), next());
    } else if (command == "stderr-ascii") {
      writeAll(errorOutput(), cycle({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, number()));
    } else if (command == "stderr-cyrillic") {
      writeAll(errorOutput(), cycle({"а", "б", "в", "г", "д", "е", "ж", "з", "и", "й"}, number()));
    } else if (command == "stderr-cp866") {
      // Cyrillic in the OEM code page: bytes that are not UTF-8.
      writeAll(errorOutput(), cycle({"\xA0", "\xA1", "\xA2", "\xA3", "\xA4", "\xA5"}, number()));
    } else if (command == "stdout-bulk") {
      writeAll(GetStdHandle(STD_OUTPUT_HANDLE), std::string(number(), 'o'));
    } else if (command == "stderr-bulk") {
      writeAll(errorOutput(), cycle({"x"}, number()));
    } else if (command == "read-stdin") {
      char buffer[16];
      DWORD got = 0;
      BOOL ok = ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr);
      char text[64];
      std::snprintf(text, sizeof text, "stdin ok=%d bytes=%lu;", ok ? 1 : 0, got);
      writeAll(errorOutput(), text);
    } else if (command == "startupinfo") {
      STARTUPINFOW startup{};
      GetStartupInfoW(&startup);
      char text[64];
      std::snprintf(text, sizeof text, "flags=0x%lx show=%u;", startup.dwFlags, startup.wShowWindow);
      writeAll(errorOutput(), text);
    } else if (command == "stamp") {
      // The system's tick count, shared by all processes, as a time mark.
      writeFileBytes(next(), std::to_string(GetTickCount64()));
    } else if (command == "pid") {
      writeFileBytes(next(), std::to_string(GetCurrentProcessId()));
    } else if (command == "args") {
      // The raw command line, then every argument, each ended by a NUL;
      // whatever follows the file name is data, not commands.
      std::string record = fromUtf16(GetCommandLineW());
      record += '\0';
      for (const std::string& argument : all) {
        record += argument;
        record += '\0';
      }
      writeFileBytes(next(), record);
      return 0;
    } else if (command == "report") {
      // What a launched program sees: its command line, its standard
      // handles' types and its current directory.
      wchar_t directory[MAX_PATH];
      DWORD length = GetCurrentDirectoryW(MAX_PATH, directory);
      char types[64];
      std::snprintf(types, sizeof types, "in=%lu out=%lu err=%lu", GetFileType(GetStdHandle(STD_INPUT_HANDLE)),
                    GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)), GetFileType(GetStdHandle(STD_ERROR_HANDLE)));
      writeFileBytes(next(), fromUtf16(GetCommandLineW()) + "\n" + types + "\n" + fromUtf16(directory, length));
    } else if (command == "probe-handle") {
      // A handle value of the parent's: usable here only if it was inherited.
      HANDLE handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(number()));
      if (SetEvent(handle)) writeAll(errorOutput(), "inherited;");
    } else if (command == "spawn") {
      // "spawn N ..." starts a grandchild with the next N commands as its
      // script; it inherits our standard error and keeps it open.
      std::size_t count = number();
      std::size_t first = i + 1;
      std::size_t last = std::min(script.size(), first + count);
      spawn(std::vector<std::string>(script.begin() + static_cast<std::ptrdiff_t>(first),
                                     script.begin() + static_cast<std::ptrdiff_t>(last)));
      i = last - 1;
    } else if (command == "stderr-flood") {
      // "stderr-flood N MS": N threads flood standard error for MS
      // milliseconds at most; the script goes on at once. Several writers
      // on one pipe outpace any reader.
      unsigned long threads = number();
      ULONGLONG until = GetTickCount64() + number();
      for (unsigned long t = 0; t < threads; ++t) {
        HANDLE thread = CreateThread(nullptr, 0, floodErrorOutput, new Flood{until}, 0, nullptr);
        if (thread == nullptr) ExitProcess(92);
        InterlockedIncrement(&floodWriters);
        CloseHandle(thread);
      }
    } else if (command == "flooding") {
      // "flooding FILE": writes FILE once every flood writer started so
      // far has had two blocks read (30 s at most), so a test can act
      // while the flood is on.
      std::string path = next();
      for (int i = 0; i < 3000 && floodWritersRead < floodWriters; ++i) Sleep(10);
      if (floodWritersRead >= floodWriters) writeFileBytes(path, "");
    } else if (command == "wait-file") {
      waitForFile(next());
    } else if (command == "stderr-emoji") {
      writeAll(errorOutput(), cycle({"\xF0\x9F\x98\x80"}, number()));
    } else {
      writeAll(errorOutput(), "unknown command " + command);
      ExitProcess(99);
    }
  }
  return 0;
}
