// The world an install test runs in: a private LOCALAPPDATA, the stand-in
// powershell.exe first on PATH and Wine's reg.exe behind it, a payload
// module, and an uninstall key that is clean before and after.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "engine/event_queue.h"
#include "tests/support/install_oracle.h"
#include "tests/support/windows_support.h"

using namespace trevalo;

// One of the engine's limit seams (set…ForTesting: sets, returns the old).
using LimitSetter = std::chrono::nanoseconds (*)(std::chrono::nanoseconds);

// The limit a seam holds now, left as it is.
inline std::chrono::nanoseconds currentLimit(LimitSetter set) {
  std::chrono::nanoseconds now = set(std::chrono::nanoseconds::zero());
  set(now);
  return now;
}

// Sets one of the engine's limits for a scope and puts the old value back.
struct LimitScope {
  LimitSetter set;
  std::chrono::nanoseconds saved;
  LimitScope(LimitSetter s, std::chrono::nanoseconds value) : set(s), saved(s(value)) {}
  ~LimitScope() { set(saved); }
  LimitScope(const LimitScope&) = delete;
  LimitScope& operator=(const LimitScope&) = delete;
};

// What the registry holds for one uninstall value.
struct StoredValue {
  bool present = false;
  DWORD type = 0;
  std::string data;
};

struct InstallWorld : ::testing::Test {
  TempDirectory temp;
  std::string localAppData;  // a path with a blank, Cyrillic and a quote
  std::string installDir;
  std::string powershellLog;

  void SetUp() override;
  void TearDown() override;

  // PATH with the stand-in powershell.exe, no stand-in told to fail, the
  // full payload, a clean uninstall key and an empty queue.
  void resetWorld();

  // LOCALAPPDATA (and the paths that follow from it) set to `value`.
  void useLocalAppData(const std::string& value);
  // Loads one of the payload modules the build makes (payload_full.dll,
  // payload_short.dll, payload_no_uninstaller.dll).
  void usePayload(const char* module);
  // Puts the stand-in reg.exe before Wine's, which it passes commands on to.
  void useFakeReg();

  // Every event queued so far, taken out of installEvents.
  std::vector<installEvent> takeEvents();
  // The progress values of `events`, in order; fails on any other kind.
  std::vector<int> progressOf(const std::vector<installEvent>& events);

  StoredValue storedValue(const char* name);
  bool uninstallKeyExists();
  static void deleteUninstallKey();

  // The arguments the stand-in powershell.exe received, without its own
  // name; empty when it never ran.
  std::vector<std::string> powershellArguments();
  // Its raw command line.
  std::string powershellCommandLine();

  // The bytes of a payload fixture as the build wrote it.
  static std::string fixture(const char* name);
  // The bytes the full payload (payload_full.dll) carries for the installed
  // file `name`, one of expectedFiles().
  static std::string fullPayloadBytes(const std::string& name);

 private:
  HMODULE module_ = nullptr;
};

// Everything an install can change in the test's world, taken when made,
// so that an attempt Wine failed is undone before the next one: the install
// folder, the Start-menu and desktop shortcuts, the records of the stand-in
// and the witness, the uninstall key and the queued events.
struct InstallCheckpoint {
  struct Value {
    std::wstring name;
    DWORD type = 0;
    std::vector<BYTE> data;
  };
  std::string installDir;
  bool installDirExisted = false;
  TempDirectory saved;
  std::vector<std::pair<std::string, std::optional<std::string>>> files;  // path, bytes (none: absent)
  bool keyExisted = false;
  std::vector<Value> values;

  InstallCheckpoint();
  void restore() const;
};

// Whether the stand-in powershell.exe left no record (TREVALO_FAKE_LOG set
// and the file absent). It writes the record before anything else, so a
// time-out of the shortcut step with none is a child that never ran; a
// time-out of any other step is never Wine's by this.
bool standInLeftNoRecord();

// install() for a test that expects it to succeed. An attempt that failed
// by Wine's fault (tests/wine/wine_faults.h: a refused start, or a time-out
// of the stand-in powershell.exe that left no record) is undone (the install
// folder, the shortcuts, the stand-in's record, the uninstall key and the
// queued events put back as they were before the first attempt) and made
// again, twice at most. Anything else is returned the first time.
[[nodiscard]] MaybeError installPastWineFaults(const Context& context, bool desktop);

// The same for a test that expects a step's time-out, which is then no
// fault of Wine's: only a refused start is made again. `lastStart` is when
// the returned install began, for the test's timing.
[[nodiscard]] MaybeError installPastWineRefusals(const Context& context, bool desktop,
                                                 std::chrono::steady_clock::time_point& lastStart);
