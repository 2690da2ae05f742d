// The real TREVALO-Setup.exe killed at random moments while it replaces an
// older install's files: every target must be the complete old file or the
// complete new one, never a mixture, and the next install must succeed.
//
// The installer runs as its own process with a private LOCALAPPDATA, the
// stand-in powershell.exe on PATH and Wine's reg.exe; its "Установить  →"
// button is pressed with a real WM_LBUTTONDOWN; TerminateProcess ends it,
// which is what a crash or a kill from Task Manager does.
//
//   TREVALO_CRASH_SEED  seed of the random kill moments (printed every run)
//   TREVALO_CRASH_RUNS  number of kills (50 when unset)
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>

#include "core/error.h"
#include "core/sha256.h"
#include "core/text.h"
#include "engine/payload.h"
#include "platform/handle.h"
#include "tests/support/host_path.h"
#include "tests/support/install_support.h"
#include "tests/support/process_harness.h"
#include "tests/support/sha256_hex.h"
#include "tests/wine/wine_faults.h"

using namespace trevalo;

using namespace std::chrono_literals;

namespace {

// The files an install writes, in its order.
const std::vector<std::string>& targets = expectedFiles();

// A point inside the primary button of the ready page.
constexpr int buttonX = 820, buttonY = 550;

double secondsNow() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Waits without sleeping: Sleep's granularity is coarser than the moments
// chosen here.
void spinFor(double seconds) {
  double end = secondsNow() + seconds;
  while (secondsNow() < end) {
  }
}

unsigned long long variableOr(const char* name, unsigned long long fallback) {
  wchar_t value[64];
  DWORD length = GetEnvironmentVariableW(ptr(name).get(), value, 64);
  if (length == 0 || length >= 64) return fallback;
  return std::wcstoull(value, nullptr, 0);
}

bool fileExists(const std::string& path) { return GetFileAttributesW(ptr(path).get()) != INVALID_FILE_ATTRIBUTES; }

std::uint64_t sizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(ptr(path).get(), GetFileExInfoStandard, &data)) return ~0ull;
  return static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

struct CrashAtomicity : InstallWorld {
  std::string setup = hostPath(TREVALO_SETUP_EXE);
  std::map<std::string, std::string> oldContent, newContent;
  std::map<std::string, Sha256Digest> oldDigest, newDigest;

  void SetUp() override {
    InstallWorld::SetUp();
    // The files the installer carries, read from its own resources.
    HMODULE module = LoadLibraryExW(ptr(setup).get(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << setup;
    HMODULE previous = setPayloadModuleForTesting(module);
    for (const std::string& name : targets) {
      ASSERT_FALSE(readPayload(name, newContent[name])) << name;
      newDigest[name] = sha256(newContent[name]);
    }
    setPayloadModuleForTesting(previous);
    FreeLibrary(module);
    // An older install: other content and other sizes.
    const std::size_t sizes[] = {3000000, 900000, 70000};
    ASSERT_EQ(targets.size(), std::size(sizes)) << "one older size for each file";
    for (std::size_t i = 0; i < targets.size(); ++i) {
      std::string content;
      for (std::size_t n = 0; content.size() < sizes[i]; ++n)
        content += "older " + targets[i] + " " + std::to_string(n) + "\n";
      content.resize(sizes[i]);
      oldContent[targets[i]] = content;
      oldDigest[targets[i]] = sha256(content);
      ASSERT_NE(sizes[i], newContent[targets[i]].size());
    }
  }

  std::string target(const std::string& name) { return installDir + "\\" + name; }
  std::string temporary(const std::string& name) { return installDir + "\\" + name + ".tmp"; }

  // The older install, and nothing an earlier attempt left.
  void restoreOldInstall() {
    for (const std::string& name : targets) {
      DeleteFileW(ptr(temporary(name)).get());
      if (!fileExists(target(name)) || readBytes(target(name)) != oldContent[name])
        writeBytes(target(name), oldContent[name]);
    }
    DeleteFileW(ptr(powershellLog).get());
  }

  // Starts the installer and presses its primary button.
  Child startAndClick(bool captureOutput = false) {
    Child child = startProgram("\"" + setup + "\"", {}, "", captureOutput);
    if (!child.process.valid()) return child;
    HWND window = findWindowOf(child.id, L"TrevaloModernInstallerV10", 20000);
    EXPECT_NE(window, nullptr) << "the installer window did not appear";
    if (window) PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(buttonX, buttonY));
    return child;
  }

  // The moment the file step shows, as secondsNow(): the first temporary
  // file, or a target already replaced (a slow look may miss the former).
  // 0 when nothing showed within `seconds`.
  double waitForFileStep(double seconds) {
    double give = secondsNow() + seconds;
    while (secondsNow() < give) {
      if (fileExists(temporary("TREVALO.exe")) || sizeOf(target("TREVALO.exe")) == newContent["TREVALO.exe"].size())
        return secondsNow();
    }
    return 0;
  }

  static void killTree(Child& child) { EXPECT_TRUE(endJob(child, 20000)); }

  // "old", "new" or "partial" for each target.
  std::string verdict(const std::string& name) {
    std::string bytes;
    if (!fileExists(target(name))) return "missing";
    bytes = readBytes(target(name));
    Sha256Digest digest = sha256(bytes);
    if (digest == oldDigest[name]) return "old";
    if (digest == newDigest[name]) return "new";
    return "partial";
  }

  // A whole install by the real installer, left to finish and then closed:
  // it must end with the new files, the uninstall entry and no failure in
  // its log. One that failed by Wine's fault (tests/wine/wine_faults.h) is
  // undone and made again, twice at most.
  void expectCompleteInstall(const char* when) {
    SCOPED_TRACE(when);
    std::string logPath = installDir + "\\setup.log";
    std::string log;
    deleteUninstallKey();
    InstallCheckpoint checkpoint;
    for (int attempt = 1;; ++attempt) {
      std::size_t logBefore = fileExists(logPath) ? readBytes(logPath).size() : 0;
      Child child = startAndClick(true);
      ASSERT_TRUE(child.process.valid());
      HWND window = findWindowOf(child.id, L"TrevaloModernInstallerV10", 5000);
      // WM_CLOSE closes the window only outside stateWorking; during the
      // install it would cancel it. The finished page shows once the state
      // has left stateWorking for good.
      // A failure is logged the moment it shows: its entry ends the wait.
      // After the start line, an entry is its 20-character time stamp and
      // the failure's text.
      auto failure = [&] {
        std::string bytes = readSharedBytes(logPath);
        std::string added = bytes.size() > logBefore ? bytes.substr(logBefore) : "";
        std::size_t second = added.find('\n');
        if (second == std::string::npos || second + 21 >= added.size()) return std::string();
        std::string text = added.substr(second + 21);
        if (text.ends_with("\n")) text.pop_back();
        return text;
      };
      bool finished = false;
      for (DWORD begin = GetTickCount(); window && !finished && GetTickCount() - begin < 60000;) {
        finished = waitForFinishedPage(window, 500);
        if (!failure().empty()) break;
      }
      std::string failed = failure();
      long code = -1;
      if (finished) {
        PostMessageW(window, WM_CLOSE, 0, 0);
        code = waitExit(child, 15000);
      }
      killTree(child);
      log = readBytes(logPath).substr(logBefore);
      FailureEvidence evidence{reportedFailureCode(childOutput(child), "eventFailed"), standInLeftNoRecord()};
      if (!failed.empty() && absorbWineFault(attempt, evidence, "an install by TREVALO-Setup.exe", failed)) {
        checkpoint.restore();
        continue;
      }
      EXPECT_TRUE(finished) << "the installer did not show its finished page";
      EXPECT_TRUE(storedValue(expectedUninstallValues(installDir).back().name.c_str()).present)
          << "the install did not reach its last registry value";
      EXPECT_EQ(code, 0) << "the installer did not close";
      break;
    }
    EXPECT_NE(log.find("TREVALO Setup v9 started"), std::string::npos) << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1) << "the log holds a failure:\n" << log;
    for (const std::string& name : targets) {
      EXPECT_EQ(verdict(name), "new") << name;
      EXPECT_FALSE(fileExists(temporary(name))) << name;
    }
    EXPECT_EQ(storedValue("InstallLocation").data, expectedUninstallValue("InstallLocation", installDir));
    deleteUninstallKey();
  }
};

TEST_F(CrashAtomicity, KilledDuringTheFileStepLeavesWholeFiles) {
  unsigned long long seed = variableOr("TREVALO_CRASH_SEED", GetTickCount64() ^ (GetCurrentProcessId() << 16));
  int runs = static_cast<int>(variableOr("TREVALO_CRASH_RUNS", 50));
  std::printf("crash atomicity: seed %llu, %d runs (TREVALO_CRASH_SEED=%llu TREVALO_CRASH_RUNS=%d to repeat)\n", seed,
              runs, seed, runs);
  for (const std::string& name : targets)
    std::printf("  %-13s old %s (%zu bytes)\n  %-13s new %s (%zu bytes)\n", name.c_str(),
                sha256Hex(oldDigest[name]).c_str(), oldContent[name].size(), "", sha256Hex(newDigest[name]).c_str(),
                newContent[name].size());
  std::fflush(stdout);

  ASSERT_TRUE(CreateDirectoryW(ptr(localAppData).get(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(ptr(installDir).get(), nullptr));
  restoreOldInstall();

  // The file step's length, from its first sign to the moment all three
  // targets hold the new sizes, measured on whole installs. The shortest
  // of three is taken: watching the files closely slows the installer.
  double span = 1e9;
  std::string spans;
  for (int i = 0; i < 3; ++i) {
    restoreOldInstall();
    Child child = startAndClick();
    ASSERT_TRUE(child.process.valid());
    double begin = waitForFileStep(30), end = 0;
    while (begin != 0 && end == 0 && secondsNow() < begin + 30) {
      bool all = true;
      for (const std::string& name : targets) all = all && sizeOf(target(name)) == newContent[name].size();
      if (all) end = secondsNow();
    }
    killTree(child);
    ASSERT_NE(begin, 0) << "the file step never began";
    ASSERT_NE(end, 0) << "the file step did not finish";
    span = std::min(span, end - begin);
    spans += formatText(" %d", {static_cast<long long>((end - begin) * 1e6)});
    deleteUninstallKey();
  }
  std::printf("file step measured (µs):%s; kills fall within the first %.1f ms of it\n", spans.c_str(), span * 1000);

  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> moment(0, 1);
  int inside = 0, partial = 0, recoveries = 0, run = 0;
  std::map<std::string, int> outcomes;
  // At least `runs` kills, and more (up to three times as many) until half
  // of them fell inside the file step: on busy cores the step may run
  // faster or slower than measured, so each kill that came after the step
  // had ended narrows the window for the next ones.
  for (run = 1; run <= runs || (inside < runs / 2 && run <= 3 * runs); ++run) {
    SCOPED_TRACE("run " + std::to_string(run) + ", seed " + std::to_string(seed));
    restoreOldInstall();
    double delay = moment(random) * span;
    Child child = startAndClick();
    ASSERT_TRUE(child.process.valid());
    // The moment counts from the first sign of the file step.
    ASSERT_NE(waitForFileStep(30), 0) << "the file step never began";
    spinFor(delay);
    TerminateProcess(child.process.get(), 9);
    WaitForSingleObject(child.process.get(), 20000);
    killTree(child);

    std::string state;
    bool unfinished = false;
    for (const std::string& name : targets) {
      std::string v = verdict(name);
      if (v == "partial" || v == "missing") ++partial;
      EXPECT_TRUE(v == "old" || v == "new") << name << " is " << v;
      unfinished = unfinished || v != "new";
      state += v + " ";
    }
    for (const std::string& name : targets)
      if (fileExists(temporary(name))) {
        state += std::string("+") + name + ".tmp ";
        unfinished = true;
      }
    if (unfinished)
      ++inside;
    else
      span *= 0.9;
    // The first time a kill leaves a state, and after the last run, a whole
    // install over exactly what the kill left, temporary files included.
    if (++outcomes[state] == 1 || run == runs) {
      expectCompleteInstall(("install after run " + std::to_string(run)).c_str());
      ++recoveries;
    }
    deleteUninstallKey();
  }

  --run;
  std::printf(
      "crash atomicity: %d runs, %d kills inside the file step (a target still old or a temporary file "
      "present), %d partial files; kill window at the end %.1f ms\n",
      run, inside, partial, span * 1000);
  std::printf(
      "what the kills left (old/new per target, leftover temporary files); each kind was followed once by a "
      "whole install, %d in all, every one successful:\n",
      recoveries);
  for (const auto& [state, count] : outcomes) std::printf("  %3d x  %s\n", count, state.c_str());
  std::fflush(stdout);
  EXPECT_EQ(partial, 0);
  EXPECT_GE(inside, runs / 2) << "too few kills fell inside the file step to prove anything";
}

}  // namespace
