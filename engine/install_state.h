// The state of one installer run as the window shows it, and the actions the
// window procedure invokes. Only the window thread reads and writes the
// state; workers report through postInstallEvent and never touch it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "engine/context.h"

enum : std::int32_t {
  stateReady = 0,    // nothing has run yet
  stateWorking = 1,  // the install worker or the launch worker is running
  stateDone = 2,     // the last install succeeded
  stateFailed = 3,   // the last install or launch failed; errorText says why
};

// Wakes the window thread: the event queue holds something. Carries nothing.
constexpr UINT msgInstallEvent = WM_APP + 1;

extern std::int32_t installState;    // stateReady at start
extern std::int32_t installProgress;  // percent, drawn only in stateWorking
extern std::string statusText;        // "Готово к установке" at start
extern std::string errorText;         // shown after "Ошибка: " in stateFailed
extern bool createDesktopShortcut;    // the desktop-shortcut option, true at start
extern CancelFunc cancelInstall;      // cancel operation of the current install, or none
extern HWND mainWindow;               // the installer window, set once at start-up

// Any thread: queues an event and wakes the window thread.
void postInstallEvent(std::int32_t kind, std::int32_t progress, std::string status, std::string errText);

// Window thread: applies every queued event, then asks for one repaint.
void handleInstallEvent();

// Window thread: the three actions of the window's buttons.
void startInstall();
void requestCancel(const std::string& text);
void launchApp();
