// TREVALO Setup: the entry point. Every way out returns 0.
#include <windows.h>

#include "app/log_file.h"
#include "app/main_window.h"
#include "app/message_loop.h"
#include "app/single_instance.h"
#include "core/log.h"
#include "engine/payload_prefetch.h"
#include "ui/draw.h"
#include "ui/frame.h"

// The entry point stays global; what it calls is the program's own.
using namespace trevalo;

int main() {
  // Started from a Downloads folder, the installer must not load a DLL that
  // was planted beside it: DLLs come from the system directory only.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);

  // Released in reverse order on every return: the mutex, then the log.
  LogFile log = openLogFile();
  SingleInstance instance = claimSingleInstance();
  if (instance.claim == InstanceClaim::failed) return 0;
  if (instance.claim == InstanceClaim::alreadyRunning) {
    showAlreadyRunning();
    return 0;
  }

  logMessage("TREVALO Setup v9 started");
  SetProcessDPIAware();
  HINSTANCE module = GetModuleHandleW(nullptr);
  createFonts();
  appIcon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 164, 164, 0));
  if (!registerWindowClass(module)) return 0;
  if (createMainWindow(module) == nullptr) return 0;
  // The payload is decoded while the welcome page is read, once the page is
  // up. Without the thread the install decodes as it goes, no worse off.
  (void)startPayloadPrefetch();
  runMessageLoop();
  return 0;
}
