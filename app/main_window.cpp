#include "app/main_window.h"

#include "app/placement.h"
#include "core/error.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/system.h"
#include "ui/frame.h"
#include "ui/install_state.h"
#include "ui/window.h"

namespace trevalo {

namespace {

constexpr const char* className = "TrevaloModernInstallerV10";
constexpr UINT classStyle = CS_VREDRAW | CS_HREDRAW | CS_DROPSHADOW;  // no CS_DBLCLKS: a double click is two presses
constexpr UINT_PTR timerId = 1;
constexpr UINT timerPeriodMs = 250;

}  // namespace

bool registerWindowClass(HINSTANCE module) {
  auto name = ptr(className);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = classStyle;
  wc.lpfnWndProc = wndProc;
  wc.hInstance = module;
  wc.hIcon = appIcon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name.get();
  wc.hIconSm = appIcon;
  if (RegisterClassExW(&wc) != 0) return true;
  DWORD code = GetLastError();
  logMessage(formatText("RegisterClass: %v", {systemMessage(code)}));
  return false;
}

HWND createMainWindow(HINSTANCE module) {
  WindowOrigin origin = centredOrigin(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), frameWidth,
                                      frameHeight);
  HWND window = CreateWindowExW(0, ptr(className).get(), ptr("TREVALO — установка").get(), WS_POPUP | WS_VISIBLE,
                                origin.x, origin.y, frameWidth, frameHeight, nullptr, nullptr, module, nullptr);
  if (window == nullptr) {
    // Ends the installer without a word in setup.log, as designed; only a
    // caller with a standard error stream learns why.
    DWORD code = GetLastError();
    reportToStandardError("CreateWindow", code, systemMessage(code));
    return nullptr;
  }
  mainWindow = window;

  // One pixel past the window on each side, so the right and bottom edges
  // get the same rounding as the left and top. Windows owns the region now.
  HRGN region = CreateRoundRectRgn(0, 0, frameWidth + 1, frameHeight + 1, 24, 24);
  SetWindowRgn(window, region, TRUE);

  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  // Drains the event queue four times a second even if a wake-up is lost.
  SetTimer(window, timerId, timerPeriodMs, nullptr);
  return window;
}

}  // namespace trevalo
