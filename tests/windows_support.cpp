#include "tests/windows_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/error.h"
#include "engine/text.h"
#include "platform/files.h"

std::string testDirectory() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::string self = fromUtf16(path, length);
  return self.substr(0, self.find_last_of('\\'));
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

TempDirectory::~TempDirectory() { removeTree(path); }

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

bool exists(const std::string& path) { return GetFileAttributesW(ptr(path).get()) != INVALID_FILE_ATTRIBUTES; }

bool isDirectoryPath(const std::string& path) {
  DWORD attributes = GetFileAttributesW(ptr(path).get());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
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

long long millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}
