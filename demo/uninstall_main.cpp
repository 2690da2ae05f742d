// Uninstall.exe: removes TREVALO for the current user.
#include <windows.h>

#include "demo/uninstaller.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return runUninstaller(GetCommandLineW()); }
