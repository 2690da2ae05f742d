#include "engine/install_state.h"

#include <memory>
#include <utility>

#include "engine/command_line.h"
#include "engine/install.h"
#include "engine/log.h"
#include "engine/path.h"
#include "platform/child_process.h"
#include "platform/system.h"

using namespace std::chrono_literals;

std::int32_t installState = stateReady;
std::int32_t installProgress = 0;
std::string statusText = "Готово к установке";
std::string errorText;
bool createDesktopShortcut = true;
CancelFunc cancelInstall;
HWND mainWindow = nullptr;

EventQueue installEvents;
std::chrono::nanoseconds installTimeLimit = 90s;

namespace {

void repaint() { InvalidateRect(mainWindow, nullptr, FALSE); }

// The install worker: runs the install, reports how it ended, releases the
// context.
void installWorker(ContextWithCancel context, bool desktop) {
  if (MaybeError failed = install(context.context, desktop))
    postInstallEvent(eventFailed, 0, "", failed->text);
  else
    postInstallEvent(eventDone, 0, "", "");
  context.cancel();
}

// Starts the program without waiting for it: its own window shown, the
// null device for its standard handles.
MaybeError startProgram(const std::string& path) {
  UniqueHandle input = openNullDevice(GENERIC_READ);
  UniqueHandle output = openNullDevice(GENERIC_WRITE);
  if (!input.valid() || !output.valid())
    return errorf("не удалось открыть устройство NUL: %s", {systemMessage(GetLastError())});
  ChildProcess child;
  return startChildProcess(path, buildCommandLine(path, {}), false, input.get(), output.get(), output.get(), child);
}

// The launch worker: starts the application and posts one event.
void launchWorker(std::string path) {
  if (MaybeError failed = startProgram(path))
    postInstallEvent(eventFailed, 0, "", "Не удалось запустить: " + failed->text);
  else
    postInstallEvent(eventClose, 0, "", "");
}

// The thread procedure of a worker: runs the work it was handed, then frees it.
template <typename Work>
DWORD WINAPI runWorker(void* parameter) {
  std::unique_ptr<Work> work(static_cast<Work*>(parameter));
  (*work)();
  return 0;
}

// Runs `work` on a thread of its own. A thread that cannot be made is a
// failure the window shows like any other, with the system's reason.
// Windows' thread call rather than std::thread, whose failure is an
// exception: the program is built without them, and nothing may throw from
// here into the window procedure anyway.
template <typename Work>
bool startWorker(Work work) {
  auto handed = std::make_unique<Work>(std::move(work));
  HANDLE thread = CreateThread(nullptr, 0, runWorker<Work>, handed.get(), 0, nullptr);
  if (thread == nullptr) {
    installProgress = 0;
    errorText = "не удалось запустить рабочий поток: " + systemMessage(GetLastError());
    installState = stateFailed;
    logMessage(errorText);
    repaint();
    return false;
  }
  handed.release();  // the thread owns it now
  CloseHandle(thread);
  return true;
}

}  // namespace

void postInstallEvent(std::int32_t kind, std::int32_t progress, std::string status, std::string errText) {
  installEvent event{kind, progress, std::move(status), std::move(errText)};
  if (kind == eventProgress) {
    if (!tryPutEvent(installEvents, std::move(event))) return;
  } else {
    putEvent(installEvents, std::move(event));
  }
  if (mainWindow) PostMessageW(mainWindow, msgInstallEvent, 0, 0);
}

void handleInstallEvent() {
  bool took = false;
  installEvent event;
  while (takeEvent(installEvents, event)) {
    took = true;
    switch (event.kind) {
      case eventProgress:
        installProgress = event.progress;
        statusText = event.status;
        break;
      case eventDone:
        installProgress = 100;
        statusText = "Готово";
        installState = stateDone;
        break;
      case eventFailed:
        logMessage(event.errText);
        installProgress = 0;
        errorText = event.errText;
        installState = stateFailed;
        break;
      case eventClose:
        DestroyWindow(mainWindow);
        return;
      default:
        break;
    }
  }
  if (took) repaint();
}

void startInstall() {
  installState = stateWorking;
  installProgress = 5;
  errorText.clear();
  statusText = "Подготовка установки…";
  repaint();
  bool desktop = createDesktopShortcut;
  ContextWithCancel context = withTimeout(rootContext(), installTimeLimit);
  cancelInstall = context.cancel;
  if (!startWorker([context, desktop] { installWorker(context, desktop); })) context.cancel();
}

void requestCancel(const std::string& text) {
  if (!cancelInstall) return;
  cancelInstall();
  statusText = text;
  repaint();
}

void launchApp() {
  std::string path = joinPath({environmentVariable("LOCALAPPDATA"), "TREVALO", "TREVALO.exe"});
  installState = stateWorking;
  statusText = "Запуск TREVALO…";
  repaint();
  startWorker([path] { launchWorker(path); });
}
