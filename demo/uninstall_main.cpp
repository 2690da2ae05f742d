// Uninstall.exe: removes TREVALO for the current user.
#include <windows.h>

#include "demo/uninstaller.h"

// The entry point stays global; what it calls is the program's own.
using namespace trevalo;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return runUninstaller(GetCommandLineW()); }
