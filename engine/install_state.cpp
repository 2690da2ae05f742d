#include "engine/install_state.h"

std::int32_t installState = stateReady;
std::int32_t installProgress = 0;
std::string statusText = "Готово к установке";
std::string errorText;
bool createDesktopShortcut = true;
CancelFunc cancelInstall;
HWND mainWindow = nullptr;
