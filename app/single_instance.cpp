#include "app/single_instance.h"

#include "core/log.h"
#include "core/text.h"
#include "platform/system.h"

namespace trevalo {

SingleInstance claimSingleInstance() {
  SingleInstance instance;
  // The handle is kept even when the name existed: while a refused second
  // instance shows its box, a third start is refused too.
  instance.mutex.reset(CreateMutexW(nullptr, FALSE, ptr("Local\\TREVALO-Setup").get()));
  DWORD lastError = GetLastError();
  if (!instance.mutex.valid()) {
    // The installer ends without a window and, as designed, logs nothing:
    // setup.log is the user's install record. A caller with a standard
    // error stream learns why.
    reportToStandardError("CreateMutex", lastError, systemMessage(lastError));
    return instance;
  }
  instance.claim = lastError == ERROR_ALREADY_EXISTS ? InstanceClaim::alreadyRunning : InstanceClaim::first;
  return instance;
}

const RefusalBox alreadyRunningBox = {"Установщик уже открыт. Переключитесь в его окно.", "TREVALO",
                                      MB_ICONINFORMATION | MB_OK};

void showAlreadyRunning() {
  MessageBoxW(nullptr, ptr(alreadyRunningBox.text).get(), ptr(alreadyRunningBox.caption).get(),
              alreadyRunningBox.flags);
}

}  // namespace trevalo
