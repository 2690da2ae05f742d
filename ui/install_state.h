// The state of one installer run as the window shows it, and the actions the
// window procedure invokes. Only the window thread reads and writes the
// state; workers report through postInstallEvent and never touch it.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "core/context.h"
#include "engine/event_queue.h"

namespace trevalo {

enum InstallState : std::int32_t {
  stateReady = 0,    // nothing has run yet
  stateWorking = 1,  // the install worker or the launch worker is running
  stateDone = 2,     // the last install succeeded
  stateFailed = 3,   // the last install or launch failed; errorText says why
};

// Wakes the window thread: the event queue holds something. Carries nothing.
constexpr UINT msgInstallEvent = WM_APP + 1;

extern InstallState installState;     // stateReady at start
extern std::int32_t installProgress;  // percent, drawn only in stateWorking
extern std::string statusText;        // "Готово к установке" at start
extern std::string errorText;         // shown after "Ошибка: " in stateFailed
extern std::uint32_t errorCode;       // errorText's Windows code, or 0
extern bool createDesktopShortcut;    // the desktop-shortcut option, true at start
extern CancelFunc cancelInstall;      // cancel operation of the current install, or none
extern HWND mainWindow;               // the installer window, set once at start-up

// The channel from the workers to the window thread: room for 32 events.
extern EventQueue installEvents;

// Test seam: how long an install may take from the click, 90 s. Sets it and
// returns the value it replaced.
std::chrono::nanoseconds setInstallTimeLimitForTesting(std::chrono::nanoseconds limit);

// Any thread: queues an event and wakes the window thread with
// msgInstallEvent. A progress event that finds the queue full is dropped
// (the next one supersedes it) and wakes nobody; any other kind waits for
// room. `code` is a failure's Windows code.
void postInstallEvent(InstallEventKind kind, std::int32_t progress, std::string status, std::string errText,
                      std::uint32_t code = 0);

// The install's progress report (ProgressReport): an eventProgress.
void postInstallProgress(std::int32_t percent, const std::string& status);

// Window thread: applies every queued event in order without waiting, then
// asks for one repaint of the whole window if it took any. eventClose
// destroys mainWindow and returns at once, leaving later events queued.
// eventFailed also writes its text to the log, and its code with the text
// to the standard error stream (reportToStandardError), for a caller that
// must tell one failure from another without reading the text.
void handleInstallEvent();

// Window thread: the three actions of the window's buttons.

// Shows 5 % "Подготовка установки…" and starts a complete install on a
// worker with the desktop option as it is now, under a new context that
// ends after installTimeLimit or on requestCancel. Returns at once.
void startInstall();

// Cancels the current install's context (if there ever was one) and shows
// `text` as the status line. The state changes only when the worker's
// eventFailed arrives.
void requestCancel(const std::string& text);

// Starts the installed TREVALO.exe on a worker and returns at once; the
// worker posts eventClose once it has started, or eventFailed with
// "Не удалось запустить: " and the reason.
void launchApp();

}  // namespace trevalo
