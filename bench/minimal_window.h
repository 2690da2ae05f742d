// The least a Windows program does to show a 980 x 620 window: a class of
// its own, a centred popup, one fill in WM_PAINT in the installer's
// background colour. The start-up floor is this window in a process of its
// own (minimal_window.cpp); the responsiveness floor is the same window
// under the same probe and repaints as the installer's (window_bench.cpp).
// Given a paint of its own, it answers WM_PAINT with that instead: the
// floors that paint the installer's whole frame with straight calls
// (floor_frame.h), the paint's in window_bench.cpp and the first frame's in
// minimal_frame_window.cpp. A pointer, so that the start-up floor links
// nothing of the frame.
#pragma once

#include <windows.h>

inline void (*minimalWindowPaint)(HWND window) = nullptr;

inline LRESULT CALLBACK minimalWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      if (minimalWindowPaint) {
        minimalWindowPaint(window);
        return 0;
      }
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT all{0, 0, 980, 620};
      HBRUSH brush = CreateSolidBrush(RGB(0x07, 0x0D, 0x22));
      FillRect(dc, &all, brush);
      DeleteObject(brush);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Registers the class and shows the window, painted once; null when either fails.
inline HWND createMinimalWindow(HINSTANCE module) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = minimalWindowProc;
  windowClass.hInstance = module;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = L"TrevaloBenchMinimalWindow";
  if (!RegisterClassExW(&windowClass)) return nullptr;
  int x = (GetSystemMetrics(SM_CXSCREEN) - 980) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - 620) / 2;
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"minimal", WS_POPUP | WS_VISIBLE, x < 0 ? 0 : x,
                                y < 0 ? 0 : y, 980, 620, nullptr, nullptr, module, nullptr);
  if (window) UpdateWindow(window);
  return window;
}
