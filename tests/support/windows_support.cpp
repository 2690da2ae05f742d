#include "tests/support/windows_support.h"

#include <gtest/gtest.h>
#include <io.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "core/error.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/system.h"
#include "tests/programs/program_support.h"
#include "tests/support/host_path.h"

using namespace trevalo;

std::string testDirectory() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::string self = fromUtf16(path, length);
  return self.substr(0, self.find_last_of('\\'));
}

bool runningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string systemDirectory() {
  wchar_t path[MAX_PATH];
  UINT length = GetSystemDirectoryW(path, MAX_PATH);
  return fromUtf16(path, length);
}

std::string windowsDirectory() {
  wchar_t path[MAX_PATH];
  UINT length = GetWindowsDirectoryW(path, MAX_PATH);
  return fromUtf16(path, length);
}

std::string childProgramsDirectory() {
  std::string build = variable(L"TREVALO_CHILD_BUILD");
  return build.empty() ? testDirectory() : hostPath(build) + "\\tests";
}

std::string childSystemDirectory() {
  BOOL wow64 = FALSE;
  if (variable(L"TREVALO_CHILD_BUILD").empty() || !IsWow64Process(GetCurrentProcess(), &wow64) || !wow64)
    return systemDirectory();
  return windowsDirectory() + "\\Sysnative";
}

TempDirectory::TempDirectory() {
  static std::atomic<int> serial{0};
  wchar_t temp[MAX_PATH];
  DWORD length = GetTempPathW(MAX_PATH, temp);
  std::string base = fromUtf16(temp, length);
  if (!base.empty() && base.back() == '\\') base.pop_back();
  path = base + "\\trevalo-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial) + "-" +
         std::to_string(GetTickCount64());
  if (!CreateDirectoryW(ptr(path).get(), nullptr)) ADD_FAILURE() << "cannot create " << path;
}

// The long form keeps names that end in a blank or a dot as they are.
TempDirectory::~TempDirectory() { removeTree("\\\\?\\" + path); }

void removeTree(const std::string& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(ptr(path + "\\*").get(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = fromUtf16(found.cFileName);
      if (name == "." || name == "..") continue;
      std::string child = path + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        removeTree(child);
      } else {
        SetFileAttributesW(ptr(child).get(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(ptr(child).get());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(ptr(path).get());
}

void setVariable(const char* name, const char* value) {
  SetEnvironmentVariableW(ptr(name).get(), value ? ptr(value).get() : nullptr);
}

std::string readBytes(const std::string& path) {
  std::string bytes;
  if (MaybeError failed = readFile(path, bytes)) ADD_FAILURE() << failed->text;
  return bytes;
}

void writeBytes(const std::string& path, const std::string& bytes) {
  if (MaybeError failed = writeFile(path, bytes)) ADD_FAILURE() << failed->text;
}

std::string readSharedBytes(const std::string& path) {
  // FILE_SHARE_DELETE too: a file a child has just renamed into place may
  // still be open in its MoveFileEx, with delete access.
  HANDLE file = CreateFileW(ptr(path).get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot open " << path;
    return "";
  }
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

bool exists(const std::string& path) { return GetFileAttributesW(ptr(path).get()) != INVALID_FILE_ATTRIBUTES; }

bool isDirectoryPath(const std::string& path) {
  DWORD attributes = GetFileAttributesW(ptr(path).get());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> listDirectory(const std::string& path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(ptr(path + "\\*").get(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = fromUtf16(found.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> splitFields(const std::string& record) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start < record.size()) {
    std::size_t end = record.find('\0', start);
    if (end == std::string::npos) end = record.size();
    fields.push_back(record.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

bool waitForFile(const std::string& path, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!exists(path)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    Sleep(10);
  }
  return true;
}

UniqueHandle openFromPidFile(const std::string& pidFile) {
  if (!waitForFile(pidFile, std::chrono::seconds(10))) return UniqueHandle();
  std::string text = readSharedBytes(pidFile);
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return UniqueHandle();
  DWORD id = static_cast<DWORD>(std::stoull(text));
  return UniqueHandle(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, id));
}

long long millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::string> commandLineToArgv(const std::string& line) {
  int count = 0;
  wchar_t** list = CommandLineToArgvW(ptr(line).get(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(fromUtf16(list[i]));
  LocalFree(list);
  return out;
}

std::string standardErrorOf(const std::function<void()>& work) {
  std::fflush(stderr);
  std::FILE* capture = std::tmpfile();
  int saved = _dup(2);
  if (!capture || saved < 0 || _dup2(_fileno(capture), 2) != 0) {
    ADD_FAILURE() << "the standard error stream cannot be captured";
    if (saved >= 0) _close(saved);
    if (capture) std::fclose(capture);
    work();
    return {};
  }
  work();
  std::fflush(stderr);
  _dup2(saved, 2);
  _close(saved);
  std::string text;
  std::rewind(capture);
  for (int c; (c = std::fgetc(capture)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(capture);
  return text;
}

bool runInheritingEverything(const std::string& path, const std::string& commandLine, DWORD timeoutMs) {
  auto line = ptr(commandLine);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!createProcessPastWineRefusals(ptr(path).get(), line.get(), TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                                     &info, commandLine.c_str()))
    return false;
  CloseHandle(info.hThread);
  DWORD waited = WaitForSingleObject(info.hProcess, timeoutMs);
  CloseHandle(info.hProcess);
  return waited == WAIT_OBJECT_0;
}

CurrentDirectoryScope::CurrentDirectoryScope(const std::string& path) {
  wchar_t current[MAX_PATH];
  DWORD length = GetCurrentDirectoryW(MAX_PATH, current);
  if (length == 0 || length >= MAX_PATH) return;
  previous.assign(current, length);
  changed = SetCurrentDirectoryW(ptr(path).get()) != 0;
}

CurrentDirectoryScope::~CurrentDirectoryScope() {
  if (changed) SetCurrentDirectoryW(previous.c_str());
}

// Open handles of this process: every handle value that Windows accepts.
// (GetProcessHandleCount answers 0 under Wine.)
int handleCount() {
  int count = 0;
  for (std::uintptr_t value = 4; value < 0x10000; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

int threadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  if (Thread32First(snapshot, &entry)) {
    do {
      if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    } while (Thread32Next(snapshot, &entry));
  }
  CloseHandle(snapshot);
  return count;
}
