// Move-only owner of a kernel HANDLE. Both null and INVALID_HANDLE_VALUE
// count as "no handle", since Windows APIs use either for failure. Closing
// keeps the thread's last-error code, so a caller can still report it after
// the owner has gone out of scope.
#pragma once

#include <windows.h>

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  static bool isValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  bool valid() const { return isValid(handle_); }
  HANDLE get() const { return handle_; }

  HANDLE release() {
    HANDLE h = handle_;
    handle_ = nullptr;
    return h;
  }

  void reset(HANDLE handle = nullptr) {
    if (valid()) {
      DWORD lastError = GetLastError();
      CloseHandle(handle_);
      SetLastError(lastError);
    }
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};
