#include "bench/screen_probe.h"

#include <algorithm>
#include <string>

#include "bench/bench_report.h"

namespace {

constexpr std::size_t mostPictures = 48;
constexpr const wchar_t* backdropClass = L"TrevaloBenchDesktop";

std::uint32_t pixelOf(COLORREF colour) {
  return static_cast<std::uint32_t>(GetRValue(colour)) << 16 | GetGValue(colour) << 8 | GetBValue(colour);
}

// #RRGGBB
std::string hexColour(std::uint32_t pixel) {
  const char* digits = "0123456789ABCDEF";
  std::string text = "#";
  for (int shift = 20; shift >= 0; shift -= 4) text += digits[(pixel >> shift) & 0xF];
  return text;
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

// Answers the desktop window's messages. Under Wine 10 a window made
// visible shows unshaped, black, until its region and first frame arrive;
// the corners its region then uncovers are the desktop's to paint again, and
// without this they would stay black (Wine 8 shapes the window before it
// shows).
void answerDesktop() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// The window's region over the probe's rectangle, from the region's own
// rectangles (GetRegionData): all true for a window without a region.
std::vector<bool> regionOf(const ScreenProbe& probe, HWND window) {
  long width = probe.rect.right - probe.rect.left;
  std::vector<bool> inside(probe.read.count, true);
  RECT placed{};
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  int kind = window && GetWindowRect(window, &placed) ? GetWindowRgn(window, region) : ERROR;
  DWORD size = kind == SIMPLEREGION || kind == COMPLEXREGION ? GetRegionData(region, 0, nullptr) : 0;
  if (size > 0) {
    std::vector<std::uint8_t> bytes(size);
    auto* data = reinterpret_cast<RGNDATA*>(bytes.data());
    if (GetRegionData(region, size, data) != size) benchFailed("cannot read the window's region");
    std::fill(inside.begin(), inside.end(), false);
    // Window coordinates, moved to the probe's rectangle.
    long dx = placed.left - probe.rect.left, dy = placed.top - probe.rect.top;
    long height = probe.rect.bottom - probe.rect.top;
    const RECT* rects = reinterpret_cast<const RECT*>(data->Buffer);
    for (DWORD r = 0; r < data->rdh.nCount; ++r)
      for (long y = std::max(0L, rects[r].top + dy); y < std::min(height, rects[r].bottom + dy); ++y)
        for (long x = std::max(0L, rects[r].left + dx); x < std::min(width, rects[r].right + dx); ++x)
          inside[static_cast<std::size_t>(y * width + x)] = true;
  }
  DeleteObject(region);
  return inside;
}

}  // namespace

PixelsApart pixelsApart(const ScreenProbe& probe, const FirstFrame& first, const std::vector<std::uint32_t>& other) {
  PixelsApart apart;
  std::uint32_t desktop = pixelOf(probe.desktop);
  std::size_t width = static_cast<std::size_t>(probe.rect.right - probe.rect.left);
  for (std::size_t i = 0; i < first.frame.size(); ++i) {
    bool inside = first.inRegion[i];
    if (inside ? first.frame[i] == other[i] : first.frame[i] == desktop) continue;
    if (apart.count++ == 0)
      apart.first = "the first at (" + std::to_string(i % width) + ", " + std::to_string(i / width) + "), " +
                    (inside ? "within" : "outside") + " the window's region: " + hexColour(first.frame[i]) +
                    " against " + hexColour(inside ? other[i] : desktop) + (inside ? "" : ", the desktop's");
  }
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
  probe.backdrop = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, backdrop.lpszClassName, L"", WS_POPUP,
                                   rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr,
                                   nullptr, backdrop.hInstance, nullptr);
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
    answerDesktop();
    if (pictures.size() > 1 && at - launchedMs - pictures.back().atMs >= settleMs) break;
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) benchFailed("the program ended before its frame settled");
    if (at - launchedMs > timeoutMs) benchFailed("the program's frame did not settle");
  }

  FirstFrame first;
  first.visibleMs = visibleMs;
  first.frame = pictures.back().pixels;
  first.inRegion = regionOf(probe, visibleWindowOf(processId));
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
