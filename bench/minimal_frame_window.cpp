// The first frame's floor: the minimal window (minimal_window.h) in a
// process of its own, painting the installer's first frame (the ready page
// with its icon) with the floor's straight calls (floor_frame.h), its message
// loop run until it is closed. Before its window it does what the frame
// needs and nothing else: the installer's DPI awareness, its icon resource
// loaded the same way, the fonts and brushes.
#include <windows.h>

#include "bench/floor_frame.h"
#include "bench/minimal_window.h"

namespace {

FloorFrame frame;

void paintFrame(HWND window) { paintFloorFrame(window, frame); }

}  // namespace

int main() {
  SetProcessDPIAware();
  HINSTANCE module = GetModuleHandleW(nullptr);
  auto icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 164, 164, 0));
  frame = floorFrame({trevalo::stateReady, 0, "Готово к установке", "", true}, icon);
  minimalWindowPaint = paintFrame;
  if (!createMinimalWindow(module)) return 1;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
