#include "ui/window.h"

#include "ui/frame.h"
#include "ui/hit_test.h"
#include "ui/install_state.h"

namespace trevalo {

namespace {

// The status line shown by every click that cancels.
constexpr const char* cancelText = "Отмена… дождитесь завершения текущей операции";
// The status line shown when Windows asks the window to close.
constexpr const char* closeCancelText = "Отмена установки…";

// A button or the close glyph that ends the window when nothing runs, and
// only asks the running install to stop otherwise.
void closeOrCancel(HWND window) {
  if (installState == stateWorking)
    requestCancel(cancelText);
  else
    DestroyWindow(window);
}

// Applies a left-button press; false when no area took it.
bool press(HWND window, LPARAM lParam) {
  bool optionLive = installState == stateReady || installState == stateFailed;
  switch (hitTest(pressX(lParam), pressY(lParam), optionLive)) {
    case HitArea::closeGlyph:
    case HitArea::secondaryButton: closeOrCancel(window); return true;
    case HitArea::headerStrip:
      // Hand the press to Windows as a press on a caption: it moves the
      // window until the button is released (and keeps dispatching our
      // timer and paint messages meanwhile).
      ReleaseCapture();
      SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
      return true;
    case HitArea::desktopOption:
      createDesktopShortcut = !createDesktopShortcut;
      InvalidateRect(mainWindow, nullptr, FALSE);
      return true;
    case HitArea::primaryButton:
      if (installState == stateDone)
        launchApp();
      else if (installState == stateWorking)
        requestCancel(cancelText);
      else
        startInstall();
      return true;
    case HitArea::none: break;
  }
  return false;
}

}  // namespace

LRESULT CALLBACK wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_PAINT: paint(window); return 0;
    case WM_CLOSE:
      // During an install a close only asks it to stop; the worker's final
      // event then shows the failure page and the window stays.
      if (installState == stateWorking)
        requestCancel(closeCancelText);
      else
        PostQuitMessage(0);
      return 0;
    case WM_ERASEBKGND: return 1;  // paint covers every pixel; erasing would only flicker
    case WM_TIMER:
    case msgInstallEvent: handleInstallEvent(); return 0;
    case WM_LBUTTONDOWN:
      if (press(window, lParam)) return 0;
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace trevalo
