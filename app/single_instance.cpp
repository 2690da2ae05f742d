#include "app/single_instance.h"

#include "engine/text.h"

SingleInstance claimSingleInstance() {
  SingleInstance instance;
  // The handle is kept even when the name existed: while a refused second
  // instance shows its box, a third start is refused too.
  instance.mutex.reset(CreateMutexW(nullptr, FALSE, ptr("Local\\TREVALO-Setup").get()));
  DWORD lastError = GetLastError();
  if (!instance.mutex.valid()) return instance;
  instance.claim = lastError == ERROR_ALREADY_EXISTS ? InstanceClaim::alreadyRunning : InstanceClaim::first;
  return instance;
}

void showAlreadyRunning() {
  MessageBoxW(nullptr, ptr("Установщик уже открыт. Переключитесь в его окно.").get(), ptr("TREVALO").get(),
              MB_ICONINFORMATION | MB_OK);
}
