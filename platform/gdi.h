// Move-only owners for GDI work: a GDI object and a memory device context
// (ScopedHandle, see platform/handle.h), a selection that is undone, and a
// BeginPaint/EndPaint pair. Declared in the order of acquisition, they
// release in reverse order by themselves. Every release keeps the thread's
// last-error code, so a caller can still report it.
#pragma once

#include <windows.h>

#include "platform/handle.h"

namespace trevalo {

// Owns one GDI object (brush, bitmap, font, ...) and deletes it.
template <typename Object>
struct GdiObjectTraits {
  using Handle = Object;
  static bool valid(Object object) { return object != nullptr; }
  static void close(Object object) { DeleteObject(object); }
};
template <typename Object>
using GdiObject = ScopedHandle<GdiObjectTraits<Object>>;

// Owns a device context made by CreateCompatibleDC and deletes it.
struct MemoryDcTraits {
  using Handle = HDC;
  static bool valid(HDC dc) { return dc != nullptr; }
  static void close(HDC dc) { DeleteDC(dc); }
};
using MemoryDc = ScopedHandle<MemoryDcTraits>;

// Undoes one SelectObject: constructed from the object that SelectObject
// returned, it selects that object back when it goes. A failed selection
// (0, or HGDI_ERROR for regions and bitmaps) has nothing to undo.
class Selected {
 public:
  Selected(HDC dc, HGDIOBJ previous) : dc_(dc), previous_(previous) {}
  Selected(Selected&& other) noexcept : dc_(other.dc_), previous_(other.previous_) { other.previous_ = nullptr; }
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

}  // namespace trevalo
