#include "app/message_loop.h"

#include <windows.h>

#include "core/log.h"

namespace trevalo {

void runMessageLoop() {
  MSG message{};
  for (;;) {
    BOOL result = GetMessageW(&message, nullptr, 0, 0);
    if (result == -1) logMessage("GetMessage failed");
    if (result <= 0) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace trevalo
