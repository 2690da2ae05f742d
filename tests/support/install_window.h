// An install under a test window: a window that stands in for the
// installer's where the install state is concerned, for the tests of the
// state and its actions and for the install benchmark. While it is open it
// is mainWindow, so the workers' wake-ups (msgInstallEvent) reach it; each
// wake-up, and each tick of its timer when it has one, runs its drain, as
// the installer's window procedure does. No GoogleTest here: the benchmark
// links it too.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

struct InstallWindowOptions {
  // Visible (without taking the focus): only a shown window collects the
  // invalid region that tells a repaint was asked for.
  bool shown = false;
  // A 250 ms timer that drains the queue too, as the installer's window has.
  bool timer = false;
  // What each wake-up and tick runs; the state's own handleInstallEvent
  // unless the caller takes the events itself.
  void (*drain)() = nullptr;
  // The file the window thread's log is appended to, as the installer's
  // setup.log; none when empty.
  std::string logPath;
};

struct InstallWindow {
  HWND window = nullptr;
  std::FILE* log = nullptr;  // open while the window is, when a log was asked for
  int wakeUps = 0;           // msgInstallEvent messages taken since open

  InstallWindow() = default;
  ~InstallWindow() { close(); }
  InstallWindow(const InstallWindow&) = delete;
  InstallWindow& operator=(const InstallWindow&) = delete;

  // Makes the window and its log and makes it mainWindow; false when the
  // window or the log could not be made.
  bool open(const InstallWindowOptions& options);
  // Destroys the window (if the state has not already), drops the messages
  // still queued for this thread, clears mainWindow and ends the log.
  void close();

 private:
  void (*drain_)() = nullptr;
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// Dispatches this thread's messages for `seconds`, waking for each one.
void pumpFor(double seconds);

// Dispatches messages until the install (or launch) has left stateWorking;
// false when it is still working after `timeout`.
bool waitWhileWorking(std::chrono::milliseconds timeout = std::chrono::seconds(60));
