// Move-only owners for GDI work: a GDI object, a memory device context, a
// selection that is undone, and a BeginPaint/EndPaint pair. Declared in the
// order of acquisition, they release in reverse order by themselves. Every
// release keeps the thread's last-error code, so a caller can still report it.
#pragma once

#include <windows.h>

// Owns one GDI object (brush, bitmap, ...) and deletes it.
template <typename Handle>
class GdiObject {
 public:
  GdiObject() = default;
  explicit GdiObject(Handle handle) : handle_(handle) {}
  GdiObject(GdiObject&& other) noexcept : handle_(other.release()) {}
  GdiObject& operator=(GdiObject&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  ~GdiObject() { reset(); }

  explicit operator bool() const { return handle_ != nullptr; }
  Handle get() const { return handle_; }

  Handle release() {
    Handle h = handle_;
    handle_ = nullptr;
    return h;
  }

  void reset(Handle handle = nullptr) {
    if (handle_ != nullptr) {
      DWORD lastError = GetLastError();
      DeleteObject(handle_);
      SetLastError(lastError);
    }
    handle_ = handle;
  }

 private:
  Handle handle_ = nullptr;
};

// Owns a device context made by CreateCompatibleDC and deletes it.
class MemoryDc {
 public:
  MemoryDc() = default;
  explicit MemoryDc(HDC dc) : dc_(dc) {}
  MemoryDc(MemoryDc&& other) noexcept : dc_(other.release()) {}
  MemoryDc& operator=(MemoryDc&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  ~MemoryDc() { reset(); }

  explicit operator bool() const { return dc_ != nullptr; }
  HDC get() const { return dc_; }

  HDC release() {
    HDC dc = dc_;
    dc_ = nullptr;
    return dc;
  }

  void reset(HDC dc = nullptr) {
    if (dc_ != nullptr) {
      DWORD lastError = GetLastError();
      DeleteDC(dc_);
      SetLastError(lastError);
    }
    dc_ = dc;
  }

 private:
  HDC dc_ = nullptr;
};

// Undoes one SelectObject: constructed from the object that SelectObject
// returned, it selects that object back when it goes. A failed selection
// (0, or HGDI_ERROR for regions and bitmaps) has nothing to undo.
class Selected {
 public:
  Selected(HDC dc, HGDIOBJ previous) : dc_(dc), previous_(previous) {}
  Selected(Selected&& other) noexcept : dc_(other.dc_), previous_(other.previous_) {
    other.previous_ = nullptr;
  }
  Selected& operator=(Selected&&) = delete;
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;
  ~Selected() {
    if (ok()) {
      DWORD lastError = GetLastError();
      SelectObject(dc_, previous_);
      SetLastError(lastError);
    }
  }

  bool ok() const { return previous_ != nullptr && previous_ != HGDI_ERROR; }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// BeginPaint now, EndPaint when it goes: EndPaint runs exactly once, also
// when BeginPaint gave no device context.
class PaintSession {
 public:
  explicit PaintSession(HWND window) : window_(window), dc_(BeginPaint(window, &paint_)) {}
  PaintSession(const PaintSession&) = delete;
  PaintSession& operator=(const PaintSession&) = delete;
  ~PaintSession() {
    DWORD lastError = GetLastError();
    EndPaint(window_, &paint_);
    SetLastError(lastError);
  }

  HDC dc() const { return dc_; }

 private:
  HWND window_;
  PAINTSTRUCT paint_{};
  HDC dc_;
};
