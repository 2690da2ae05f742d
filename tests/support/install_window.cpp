/*
 * Runs a real window for install tests and pumps its messages. open registers the class once,
 * opens the log, stores the drain function and creates the window; the window procedure then calls
 * that function for install events and timer ticks. The pumping functions must run on the thread
 * that opened the window, as Windows queues messages per thread.
 */
#include "tests/support/install_window.h"

#include <algorithm>

#include "core/log.h"
#include "core/text.h"
#include "ui/install_state.h"

using namespace trevalo;

namespace {

const wchar_t className[] = L"TrevaloInstallTestWindow";

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

LRESULT CALLBACK InstallWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until open has stored the pointer, so messages sent during creation go to DefWindowProcW.
  auto* self = reinterpret_cast<InstallWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self && (message == msgInstallEvent || message == WM_TIMER)) {
    // Timer ticks drain too but aren't counted as wake-ups.
    if (message == msgInstallEvent) ++self->wakeUps;
    self->drain_();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool InstallWindow::open(const InstallWindowOptions& options) {
  close();
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    return RegisterClassExW(&windowClass) != 0;
  }();
  if (!registered) return false;
  if (!options.logPath.empty()) {
    log = _wfopen(ptr(options.logPath).get(), L"ab");
    if (!log) return false;
    logToFile(log);
  }
  drain_ = options.drain ? options.drain : handleInstallEvent;
  wakeUps = 0;
  window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, className, L"install test", WS_POPUP, 0, 0, 200, 100,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) return false;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  if (options.shown) {
    ShowWindow(window, SW_SHOWNOACTIVATE);
    pumpFor(0.05);
  }
  if (options.timer) SetTimer(window, 1, 250, nullptr);
  mainWindow = window;
  return true;
}

void InstallWindow::close() {
  if (window) {
    if (IsWindow(window)) DestroyWindow(window);
    MSG message;
    // Throws away what is still queued on this thread, which a later pumpFor would otherwise
    // dispatch.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    window = nullptr;
    mainWindow = nullptr;
  }
  // Checked apart from the window, as open can fail after opening the log. logToFile(nullptr)
  // comes before fclose, or later log lines could go to a closed file.
  if (log) {
    logToFile(nullptr);
    std::fclose(log);
    log = nullptr;
  }
}

void pumpFor(double seconds) {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    double left = seconds - secondsSince(start);
    if (left <= 0) return;
    // With 0.4 ms left the cast gives 0, which would make the loop spin, so the wait is at least 1
    // ms. A new message ends it early.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, std::max<DWORD>(1, static_cast<DWORD>(left * 1000)), QS_ALLINPUT);
  }
}

bool waitWhileWorking(std::chrono::milliseconds timeout) {
  auto start = std::chrono::steady_clock::now();
  double seconds = std::chrono::duration<double>(timeout).count();
  while (installState == stateWorking) {
    if (secondsSince(start) > seconds) return false;
    pumpFor(0.005);
  }
  return true;
}
