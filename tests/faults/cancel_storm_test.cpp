// Installs cancelled at random moments, in process, through the actions the
// window uses: startInstall, then requestCancel from the window thread while
// the real worker runs the stand-in powershell.exe and Wine's reg.exe.
// Every install must end, in stateFailed with one of the cancellation texts
// or in stateDone when the cancel came after the context's last test, and
// the process must have as many handles and threads afterwards as before.
//
//   TREVALO_STORM_SEED  seed of the cancel moments (printed every run)
//   TREVALO_STORM_RUNS  number of installs (100 when unset)
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <map>
#include <random>
#include <string>

#include "core/text.h"
#include "engine/process_runner.h"
#include "platform/system.h"
#include "tests/support/install_support.h"
#include "tests/support/install_window.h"
#include "tests/wine/wine_faults.h"
#include "ui/install_state.h"

using namespace trevalo;

using namespace std::chrono_literals;

namespace {

unsigned long long variableOr(const char* name, unsigned long long fallback) {
  wchar_t value[64];
  DWORD length = GetEnvironmentVariableW(ptr(name).get(), value, 64);
  if (length == 0 || length >= 64) return fallback;
  return std::wcstoull(value, nullptr, 0);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct CancelStorm : InstallWorld {
  InstallWindow testWindow;
  std::FILE* log = nullptr;

  void SetUp() override {
    InstallWorld::SetUp();
    // Every failure is logged, as in the installer; into a file here. The
    // installer drains the queue on a 250 ms timer as well.
    ASSERT_TRUE(testWindow.open({.timer = true, .logPath = temp.path + "\\setup.log"}));
    log = testWindow.log;
  }

  void TearDown() override {
    testWindow.close();
    InstallWorld::TearDown();
  }

  // One install from the click, cancelled `delay` seconds after the window
  // has shown progress `anchor` (0: the click itself), never when `delay`
  // is negative. Returns the seconds from the cancel, or from the click
  // when there was none, to the install's end.
  double runInstall(int anchor, double delay) {
    DeleteFileW(ptr(powershellLog).get());
    deleteUninstallKey();
    installState = stateReady;
    auto from = std::chrono::steady_clock::now();
    startInstall();
    if (delay >= 0) {
      auto start = std::chrono::steady_clock::now();
      while (installState == stateWorking && installProgress < anchor && secondsSince(start) < 60) pumpFor(0.001);
      pumpFor(delay);
      from = std::chrono::steady_clock::now();
      requestCancel("Отмена установки…");
    }
    EXPECT_TRUE(waitWhileWorking(60s)) << "the install did not end";
    return secondsSince(from);
  }
};

TEST_F(CancelStorm, EveryCancelEndsTheInstallCleanly) {
  unsigned long long seed = variableOr("TREVALO_STORM_SEED", GetTickCount64() ^ (GetCurrentProcessId() << 16));
  int runs = static_cast<int>(variableOr("TREVALO_STORM_RUNS", 100));
  std::printf("cancel storm: seed %llu, %d installs (TREVALO_STORM_SEED=%llu TREVALO_STORM_RUNS=%d to repeat)\n", seed,
              runs, seed, runs);

  // One whole install first, to measure how long an install takes; then a
  // few cancelled at fixed points of it. Whatever Wine and the runtimes
  // make once and keep for good (thread pools, loaded modules, the event a
  // lasting mutex gets on its first contention, the thread GoogleTest
  // starts for a thread's first SCOPED_TRACE) then exists before the counts
  // are taken.
  SCOPED_TRACE("seed " + std::to_string(seed));
  // A cancel seen at once ends an install within a few seconds even on a
  // busy machine; one missed until a child's step limit (the script's 20 s)
  // or a wait for a killed child's output (this 20 s grace) shows as 20 s.
  LimitScope grace(setRunnerGracePeriodForTesting, 20s);
  double whole = 0;
  for (int attempt = 1;; ++attempt) {
    whole = runInstall(0, -1);
    if (installState == stateDone ||
        !absorbWineFault(attempt, {errorCode}, "the cancel storm's whole install", errorText))
      break;
  }
  ASSERT_EQ(installState, stateDone) << errorText;
  for (double share : {0.0, 0.1, 0.3, 0.5, 0.7, 0.9}) runInstall(0, whole * share);
  pumpFor(1);
  int handlesBefore = handleCount(), threadsBefore = threadCount();
  std::fflush(log);
  std::size_t logBefore = readSharedBytes(temp.path + "\\setup.log").size();
  std::printf("an uncancelled install takes %.0f ms; cancels fall within %.0f ms of the click\n", whole * 1000,
              whole * 1100);

  // The texts a cancelled install may end with, each for a cancel in one
  // step: what that step and the ones before it must have left.
  auto filesInstalled = [&] {
    return readBytes(installDir + "\\TREVALO.exe") == fixture("TREVALO-1048576.exe") &&
           readBytes(installDir + "\\Uninstall.exe") == fixture("uninstaller.bin") &&
           readBytes(installDir + "\\TREVALO.ico") == fixture("icon.bin");
  };
  const std::string inFiles = "Установка отменена";
  const std::string inShortcuts = "создание ярлыков: Установка отменена или истекло время ожидания";
  const std::string inRegistry = "регистрация приложения: Установка отменена или истекло время ожидания";
  std::map<std::string, int> outcomes;
  // A start Wine refused (tests/wine/wine_faults.h) is counted apart and the
  // run made again from the same point; such a refusal keeps two handles in
  // this process, inside CreateProcessW, so the handle check allows two for
  // each one that happened. A time-out is never Wine's here: every run is
  // cancelled long before a step's limit.
  int wineRefusals = 0;
  int attempt = 1;
  double longest = 0;
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> moment(0, whole * 1.1);
  // Odd runs cancel at a random moment from the click. Even runs cancel the
  // moment a step shows, one step after another, so that every ending
  // occurs however long the steps take here: at the click (before the file
  // step's check), at 48 % (the script running), at 74 % (the registry
  // commands), at 94 % (past the context's last check: a success).
  const int anchors[] = {0, 48, 74, 94};
  for (int run = 1; run <= runs; ++run) {
    bool anchored = run % 2 == 0;
    int anchor = anchored ? anchors[(run / 2) % std::size(anchors)] : 0;
    double delay = anchored ? 0 : moment(random);
    SCOPED_TRACE("run " + std::to_string(run) + ", cancel " + std::to_string(delay) + " s after progress " +
                 std::to_string(anchor) + ", seed " + std::to_string(seed));
    longest = std::max(longest, runInstall(anchor, delay));
    ASSERT_NE(installState, stateWorking);
    if (installState == stateDone) {
      attempt = 1;
      ++outcomes["stateDone"];
      // Only a cancel after the seventh registry command lets it succeed.
      EXPECT_TRUE(filesInstalled());
      EXPECT_EQ(powershellArguments().size(), 8u);
      EXPECT_EQ(storedValue("Comments").data, expectedUninstallValue("Comments"));
      continue;
    }
    ASSERT_EQ(installState, stateFailed);
    EXPECT_EQ(installProgress, 0);
    if (absorbWineFault(attempt, {errorCode}, "run " + std::to_string(run) + " of the cancel storm", errorText)) {
      ++wineRefusals;
      ++attempt;
      --run;
      continue;
    }
    attempt = 1;
    ++outcomes[errorText];
    if (errorText == inFiles) {
      EXPECT_FALSE(exists(powershellLog)) << "the script ran after a cancel in the file step";
      EXPECT_FALSE(uninstallKeyExists());
    } else if (errorText == inShortcuts) {
      EXPECT_TRUE(filesInstalled());
      EXPECT_FALSE(uninstallKeyExists()) << "a registry value was written after the script failed";
    } else if (errorText == inRegistry) {
      EXPECT_TRUE(filesInstalled());
      EXPECT_EQ(powershellArguments().size(), 8u) << "the registry step began without the script";
    } else {
      ADD_FAILURE() << "not a cancellation text: " << errorText;
    }
  }

  // The workers end a moment after their last event.
  int handlesAfter = handleCount(), threadsAfter = threadCount();
  for (int i = 0; i < 50 && (handlesAfter != handlesBefore || threadsAfter != threadsBefore); ++i) {
    pumpFor(0.1);
    handlesAfter = handleCount();
    threadsAfter = threadCount();
  }
  std::printf("cancel storm: %d installs, the longest took %.0f ms from its cancel to its end\n", runs, longest * 1000);
  for (const auto& [text, count] : outcomes) std::printf("  %3d x  %s\n", count, text.c_str());
  std::printf("handles %d before, %d after; threads %d before, %d after; Wine refused %d child starts\n", handlesBefore,
              handlesAfter, threadsBefore, threadsAfter, wineRefusals);
  std::fflush(stdout);
  EXPECT_GE(handlesAfter, handlesBefore);
  EXPECT_LE(handlesAfter, handlesBefore + 2 * wineRefusals);
  // A cancel kills the running child at once: seconds at most, not 20.
  EXPECT_LT(longest, 15.0);
  // With eight runs or more every anchor has come round.
  if (runs >= 8) {
    for (const std::string& text : {std::string("stateDone"), inFiles, inShortcuts, inRegistry}) {
      EXPECT_GT(outcomes[text], 0) << "no install ended as " << text;
    }
  }
  std::fflush(log);
  std::string logged = readSharedBytes(temp.path + "\\setup.log").substr(logBefore);
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), runs + wineRefusals - outcomes["stateDone"])
      << "one log line per failure";
  EXPECT_EQ(threadsAfter, threadsBefore);
}

}  // namespace
