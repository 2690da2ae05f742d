// Only one installer runs at a time per Windows logon.
#pragma once

#include <windows.h>

#include "platform/handle.h"

namespace trevalo {

enum class InstanceClaim {
  failed,          // no mutex could be made; start-up ends quietly
  first,           // this process is the only installer
  alreadyRunning,  // another installer holds the name
};

struct SingleInstance {
  UniqueHandle mutex;  // kept open for the life of the process (or the refusal box)
  InstanceClaim claim = InstanceClaim::failed;
};

// Opens or creates the mutex "Local\TREVALO-Setup".
SingleInstance claimSingleInstance();

// The refusal box for a second start: text, caption and MessageBoxW flags.
struct RefusalBox {
  const char* text;
  const char* caption;
  UINT flags;
};
extern const RefusalBox alreadyRunningBox;

// Shows alreadyRunningBox; returns when the user dismisses it.
void showAlreadyRunning();

}  // namespace trevalo
