// The first frame as the screen shows it: a window's rectangle read back
// from the screen itself (BitBlt from the screen's device context; under
// Wine that is the X server's framebuffer), over and over as fast as the
// reads go, from a program's launch until the picture has settled. Every
// distinct picture is kept with the time it was first read, so the watch
// tells when the window first changed the desktop's pixels, when it first
// showed its whole frame, and what the screen showed in between.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/pixels.h"

struct ScreenProbe {
  HDC screen = nullptr;
  RECT rect{};
  COLORREF desktop = 0;
  HBRUSH desktopBrush = nullptr;
  HWND backdrop = nullptr;  // the desktop's window
  Pixels read;              // the last read
};

// The desktop the watched windows appear on is a window of the probe's own
// over the rectangle, filled in `desktop`: a colour no window paints, where
// the screen's own desktop under Wine's X11 driver is black, the colour of a
// window not yet painted, and becomes black again wherever a window leaves.
ScreenProbe openScreenProbe(HDC screen, RECT rect, COLORREF desktop);
void closeScreenProbe(ScreenProbe& probe);

// Returns once the screen shows the desktop's colour all over the rectangle
// (after the previous window has gone), the backdrop painted afresh.
void showDesktop(ScreenProbe& probe);

struct FirstFrame {
  double visibleMs = 0;              // when the process first had a visible window (IsWindowVisible), after the launch
  double appearedMs = 0;             // the first read that differs from the desktop, after the launch
  double wholeMs = 0;                // the first read that shows the settled frame whole
  double blackMs = 0;                // of the time in between, what showed only black where it was not the desktop
  int pictures = 0;                  // distinct pictures between the desktop and the settled frame
  double readMs = 0;                 // median time between two reads: the figures' resolution
  std::vector<std::uint32_t> frame;  // the settled frame
  // Per pixel of the rectangle, whether it lies within the window's region
  // (SetWindowRgn; all of them for a window without one).
  std::vector<bool> inRegion;
};

struct PixelsApart {
  std::size_t count = 0;
  std::string first;  // where the first is and its colours, for a message
};

// Where the settled frame `first` differs from `other`: within first's
// window region every pixel must be the same; outside it the screen must
// show the desktop there.
PixelsApart pixelsApart(const ScreenProbe& probe, const FirstFrame& first, const std::vector<std::uint32_t>& other);

// A top-level window of the process that Windows counts as visible, drawn
// on the screen or not; null when it has none.
HWND visibleWindowOf(DWORD process);

// Watches the rectangle from `launchedMs` (nowMs at the launch of
// `process`, with the desktop shown before it) until a picture other than
// the desktop has stayed `settleMs` unchanged, then reads the region of the
// process's window. Meanwhile the desktop's window repaints what the screen
// asks of it, as a desktop does. Ends the benchmark when the process ends or
// nothing settles within `timeoutMs`.
FirstFrame watchFirstFrame(ScreenProbe& probe, HANDLE process, double launchedMs, double settleMs, double timeoutMs);
