// The start-up floor: the minimal window (minimal_window.h) in a process of
// its own, its message loop run until it is closed.
#include "bench/minimal_window.h"

#include <windows.h>

int main() {
  if (!createMinimalWindow(GetModuleHandleW(nullptr))) return 1;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
