#include "ui/install_state.h"

#include <memory>
#include <utility>

#include "core/command_line.h"
#include "core/install_layout.h"
#include "core/log.h"
#include "core/path.h"
#include "engine/install.h"
#include "platform/child_process.h"
#include "platform/system.h"
#include "platform/thread.h"

namespace trevalo {

using namespace std::chrono_literals;

InstallState installState = stateReady;
std::int32_t installProgress = 0;
std::string statusText = "Готово к установке";
std::string errorText;
std::uint32_t errorCode = 0;
bool createDesktopShortcut = true;
CancelFunc cancelInstall;
HWND mainWindow = nullptr;

EventQueue installEvents;

namespace {

std::chrono::nanoseconds installTimeLimit = 90s;

void repaint() { InvalidateRect(mainWindow, nullptr, FALSE); }

// The install worker: runs the install, reports how it ended, releases the
// context.
void installWorker(ContextWithCancel context, bool desktop) {
  if (MaybeError failed = install(context.context, desktop, postInstallProgress))
    postInstallEvent(eventFailed, 0, "", failed->text, failed->code);
  else
    postInstallEvent(eventDone, 0, "", "");
  context.cancel();
}

// Starts the program without waiting for it: its own window shown, the
// null device for its standard handles.
[[nodiscard]] MaybeError startProgram(const std::string& path) {
  // Each failure with its own code: the second open would overwrite the first one's.
  UniqueHandle input = openNullDevice(GENERIC_READ);
  if (!input.valid()) return systemError(GetLastError(), "не удалось открыть устройство NUL");
  UniqueHandle output = openNullDevice(GENERIC_WRITE);
  if (!output.valid()) return systemError(GetLastError(), "не удалось открыть устройство NUL");
  LaunchOptions options;
  options.input = input.get();
  options.output = output.get();
  options.error = output.get();
  ChildProcess child;
  return startChildProcess(path, buildCommandLine(path, {}), options, child);
}

// The launch worker: starts the application and posts one event.
void launchWorker(std::string path) {
  if (MaybeError failed = startProgram(path))
    postInstallEvent(eventFailed, 0, "", "Не удалось запустить: " + failed->text, failed->code);
  else
    postInstallEvent(eventClose, 0, "", "");
}

// What one event does to the window's state (all but eventClose, which ends
// the window): the one place a report, a success or a failure is applied,
// whether it came through the queue or from the window thread itself.
void applyInstallEvent(const installEvent& event) {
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
      reportToStandardError("eventFailed", event.code, event.errText);
      installProgress = 0;
      errorText = event.errText;
      errorCode = event.code;
      installState = stateFailed;
      break;
    default: break;
  }
}

// Runs `work` on a thread of its own. A thread that cannot be made is a
// failure the window shows like any other, with the system's reason.
template <typename Work>
bool startWorker(Work work) {
  if (auto failed = startThread(std::move(work))) {
    applyInstallEvent({eventFailed, 0, "", failed->text, failed->code});
    repaint();
    return false;
  }
  return true;
}

}  // namespace

std::chrono::nanoseconds setInstallTimeLimitForTesting(std::chrono::nanoseconds limit) {
  return std::exchange(installTimeLimit, limit);
}

void postInstallEvent(InstallEventKind kind, std::int32_t progress, std::string status, std::string errText,
                      std::uint32_t code) {
  installEvent event{kind, progress, std::move(status), std::move(errText), code};
  if (kind == eventProgress) {
    if (!tryPutEvent(installEvents, std::move(event))) return;
  } else {
    putEvent(installEvents, std::move(event));
  }
  if (mainWindow) PostMessageW(mainWindow, msgInstallEvent, 0, 0);
}

void postInstallProgress(std::int32_t percent, const std::string& status) {
  postInstallEvent(eventProgress, percent, status, "");
}

void handleInstallEvent() {
  bool took = false;
  installEvent event;
  while (takeEvent(installEvents, event)) {
    took = true;
    if (event.kind == eventClose) {
      DestroyWindow(mainWindow);
      return;
    }
    applyInstallEvent(event);
  }
  if (took) repaint();
}

void startInstall() {
  installState = stateWorking;
  installProgress = 5;
  errorText.clear();
  errorCode = 0;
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
  std::string path = joinPath({installDirectory(), appFileName});
  installState = stateWorking;
  statusText = "Запуск TREVALO…";
  repaint();
  startWorker([path] { launchWorker(path); });
}

}  // namespace trevalo
