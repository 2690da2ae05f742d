// The installer's window class and its one borderless, rounded window.
#pragma once

#include <windows.h>

namespace trevalo {

// Registers "TrevaloModernInstallerV10" with wndProc, appIcon and the arrow
// cursor. On failure logs "RegisterClass: " and the system's text, returns false.
bool registerWindowClass(HINSTANCE module);

// Creates the 980 × 620 popup centred on the primary screen, records it in
// mainWindow, gives it its rounded region, shows and paints it and starts
// the 250 ms timer. Returns null (nothing shown or logged) when Windows
// refuses the window.
HWND createMainWindow(HINSTANCE module);

}  // namespace trevalo
