// The window procedure of the installer's only window class.
#pragma once

#include <windows.h>

namespace trevalo {

LRESULT CALLBACK wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace trevalo
