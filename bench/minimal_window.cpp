// The start-up floor: the least a Windows program does to put a 980 × 620
// window on screen: register a class, create a centred popup, fill it once
// in WM_PAINT (in the installer's background colour) and run the message
// loop until it is closed.
#include <windows.h>

namespace {

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT all{0, 0, 980, 620};
      HBRUSH brush = CreateSolidBrush(RGB(0x07, 0x0D, 0x22));
      FillRect(dc, &all, brush);
      DeleteObject(brush);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int main() {
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = module;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = L"TrevaloBenchMinimalWindow";
  if (!RegisterClassExW(&windowClass)) return 1;
  int x = (GetSystemMetrics(SM_CXSCREEN) - 980) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - 620) / 2;
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"minimal", WS_POPUP | WS_VISIBLE, x < 0 ? 0 : x,
                                y < 0 ? 0 : y, 980, 620, nullptr, nullptr, module, nullptr);
  if (!window) return 1;
  UpdateWindow(window);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
