#include "bench/screen_probe.h"

#include <string>

#include "bench/bench_report.h"

namespace {

constexpr std::size_t mostPictures = 48;
constexpr const wchar_t* backdropClass = L"TrevaloBenchDesktop";

std::uint32_t pixelOf(COLORREF colour) {
  return static_cast<std::uint32_t>(GetRValue(colour)) << 16 | GetGValue(colour) << 8 | GetBValue(colour);
}

// The time at the middle of one read.
double readScreen(ScreenProbe& probe) {
  double begin = nowMs();
  if (!BitBlt(probe.read.dc, 0, 0, probe.rect.right - probe.rect.left, probe.rect.bottom - probe.rect.top, probe.screen,
              probe.rect.left, probe.rect.top, SRCCOPY))
    benchFailed("cannot read the screen back");
  GdiFlush();
  return (begin + nowMs()) / 2;
}

bool uniform(const ScreenProbe& probe, std::uint32_t pixel) {
  for (std::size_t i = 0; i < probe.read.count; ++i)
    if ((probe.read.bits[i] & 0xFFFFFF) != pixel) return false;
  return true;
}

struct WindowSearch {
  DWORD process;
  HWND found;
};

BOOL CALLBACK visibleWindowIn(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->process || !IsWindowVisible(window)) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

std::size_t pixelsApart(const ScreenProbe& probe, const std::vector<std::uint32_t>& frame,
                        const std::vector<std::uint32_t>& other) {
  std::size_t apart = 0;
  for (std::size_t i = 0; i < frame.size(); ++i)
    if (frame[i] != other[i] && frame[i] != pixelOf(probe.desktop)) ++apart;
  return apart;
}

HWND visibleWindowOf(DWORD process) {
  WindowSearch search{process, nullptr};
  EnumWindows(visibleWindowIn, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

ScreenProbe openScreenProbe(HDC screen, RECT rect, COLORREF desktop) {
  ScreenProbe probe;
  probe.screen = screen;
  probe.rect = rect;
  probe.desktop = desktop;
  WNDCLASSEXW backdrop{};
  backdrop.cbSize = sizeof backdrop;
  backdrop.lpfnWndProc = DefWindowProcW;
  backdrop.hInstance = GetModuleHandleW(nullptr);
  backdrop.hbrBackground = probe.desktopBrush = CreateSolidBrush(desktop);
  backdrop.lpszClassName = backdropClass;
  if (!RegisterClassExW(&backdrop)) benchFailed("no class for the desktop's window");
  // Below every other window and never active, so a started program's
  // window comes up over it as over the desktop.
  probe.backdrop = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, backdrop.lpszClassName, L"", WS_POPUP, rect.left,
                                   rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                                   backdrop.hInstance, nullptr);
  if (!probe.backdrop) benchFailed("no window for the desktop");
  SetWindowPos(probe.backdrop, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  probe.read = openPixels(rect.right - rect.left, rect.bottom - rect.top);
  return probe;
}

void closeScreenProbe(ScreenProbe& probe) {
  DestroyWindow(probe.backdrop);
  UnregisterClassW(backdropClass, GetModuleHandleW(nullptr));
  DeleteObject(probe.desktopBrush);
  closePixels(probe.read);
}

void showDesktop(ScreenProbe& probe) {
  double begin = nowMs();
  for (;;) {
    RedrawWindow(probe.backdrop, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    // Wine puts what was painted on the screen when the thread next waits.
    for (int i = 0; i < 2; ++i) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    readScreen(probe);
    if (uniform(probe, pixelOf(probe.desktop))) return;
    if (nowMs() - begin > 5000) benchFailed("the desktop's window does not show");
  }
}

FirstFrame watchFirstFrame(ScreenProbe& probe, HANDLE process, double launchedMs, double settleMs, double timeoutMs) {
  COLORREF desktop = probe.desktop;
  DWORD processId = GetProcessId(process);
  double visibleMs = -1;
  struct Picture {
    double atMs;
    std::vector<std::uint32_t> pixels;
  };
  std::vector<Picture> pictures;
  pictures.push_back({0, std::vector<std::uint32_t>(probe.read.count, pixelOf(desktop))});
  std::vector<double> reads;
  double last = launchedMs;
  for (;;) {
    if (visibleMs < 0 && visibleWindowOf(processId)) visibleMs = nowMs() - launchedMs;
    double at = readScreen(probe);
    reads.push_back(at - last);
    last = at;
    for (std::size_t i = 0; i < probe.read.count; ++i) {
      if ((probe.read.bits[i] & 0xFFFFFF) == pictures.back().pixels[i]) continue;
      if (pictures.size() == mostPictures)
        benchFailed("the screen changed more than " + std::to_string(mostPictures) + " times");
      pictures.push_back({at - launchedMs, std::vector<std::uint32_t>(probe.read.count)});
      for (std::size_t j = 0; j < probe.read.count; ++j) pictures.back().pixels[j] = probe.read.bits[j] & 0xFFFFFF;
      break;
    }
    if (pictures.size() > 1 && at - launchedMs - pictures.back().atMs >= settleMs) break;
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) benchFailed("the program ended before its frame settled");
    if (at - launchedMs > timeoutMs) benchFailed("the program's frame did not settle");
  }

  FirstFrame first;
  first.visibleMs = visibleMs;
  first.frame = pictures.back().pixels;
  first.appearedMs = pictures[1].atMs;
  std::size_t whole = 1;
  while (pictures[whole].pixels != first.frame) ++whole;
  first.wholeMs = pictures[whole].atMs;
  first.pictures = static_cast<int>(whole) - 1;
  // A picture in between that is black wherever it is not the desktop.
  std::uint32_t desktopPixel = pixelOf(desktop);
  for (std::size_t k = 1; k < whole; ++k) {
    bool black = true;
    for (std::uint32_t pixel : pictures[k].pixels)
      if (pixel != 0 && pixel != desktopPixel) {
        black = false;
        break;
      }
    if (black) first.blackMs += pictures[k + 1].atMs - pictures[k].atMs;
  }
  reads.erase(reads.begin());
  first.readMs = medianOf(reads);
  return first;
}
