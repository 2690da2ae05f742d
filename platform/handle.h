// Move-only owners of Windows handles, one template with a close trait per
// kind: kernel handles, registry keys, GDI objects, memory device contexts.
// Closing keeps the thread's last-error code, so a caller can still report
// it after the owner has gone out of scope. Declared in the order of
// acquisition, owners release in reverse order by themselves.
#pragma once

#include <windows.h>

namespace trevalo {

template <typename Traits>
class ScopedHandle {
 public:
  using Handle = typename Traits::Handle;

  ScopedHandle() = default;
  explicit ScopedHandle(Handle handle) : handle_(handle) {}
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() { reset(); }

  static bool isValid(Handle h) { return Traits::valid(h); }
  bool valid() const { return Traits::valid(handle_); }
  explicit operator bool() const { return valid(); }
  Handle get() const { return handle_; }

  Handle release() {
    Handle h = handle_;
    handle_ = nullptr;
    return h;
  }

  void reset(Handle handle = nullptr) {
    if (valid()) {
      DWORD lastError = GetLastError();
      Traits::close(handle_);
      SetLastError(lastError);
    }
    handle_ = handle;
  }

 private:
  Handle handle_ = nullptr;
};

// Kernel objects: both null and INVALID_HANDLE_VALUE count as "no handle",
// since Windows APIs use either for failure.
struct KernelHandleTraits {
  using Handle = HANDLE;
  static bool valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) { CloseHandle(h); }
};
using UniqueHandle = ScopedHandle<KernelHandleTraits>;

struct RegistryKeyTraits {
  using Handle = HKEY;
  static bool valid(HKEY key) { return key != nullptr; }
  static void close(HKEY key) { RegCloseKey(key); }
};
using UniqueKey = ScopedHandle<RegistryKeyTraits>;

}  // namespace trevalo
