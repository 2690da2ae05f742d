// Children that misbehave, run through runHidden: a flood of error output,
// children that hang (alone, or with a grandchild holding the output open),
// and error output in a legacy code page carried all the way to the
// window's error line. Each prints what it measured.
#include "engine/process_runner.h"

#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "engine/install_state.h"
#include "engine/text.h"
#include "platform/handle.h"
#include "tests/canvas.h"
#include "tests/frame_scenes.h"
#include "tests/windows_support.h"
#include "ui/frame.h"

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

namespace {

const char* const child = "runner_child.exe";

struct HostileChild : ::testing::Test {
  TempDirectory temp;

  void SetUp() override {
    std::string programs = testDirectory() + "\\programs";
    setVariable("PATH", (programs + ";" + systemDirectory() + ";" + windowsDirectory()).c_str());
    setVariable("PATHEXT", ".COM;.EXE;.BAT;.CMD");
    runnerGracePeriod = 2s;
  }

};

PROCESS_MEMORY_COUNTERS_EX memoryNow() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
  return counters;
}

double megabytes(std::size_t bytes) { return static_cast<double>(bytes) / (1024 * 1024); }

TEST_F(HostileChild, FloodOfErrorOutputNeitherBlocksNorGrowsTheRunner) {
  // 200 MiB in 20 writes of 10 MiB, then a failure: the runner must read
  // it all as it comes, keep only the start, and quote 400 characters.
  constexpr int pieces = 20;
  constexpr unsigned long piece = 10 * 1024 * 1024;
  Args script;
  for (int i = 0; i < pieces; ++i) script.insert(script.end(), {"stderr-bulk", std::to_string(piece)});
  script.insert(script.end(), {"exit", "3"});

  PROCESS_MEMORY_COUNTERS_EX before = memoryNow();
  auto start = std::chrono::steady_clock::now();
  MaybeError failed = runHidden(rootContext(), 120s, child, script);
  double seconds = static_cast<double>(millisecondsSince(start)) / 1000;
  PROCESS_MEMORY_COUNTERS_EX after = memoryNow();

  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "runner_child.exe: exit status 3: " + std::string(400, 'x'));
  double flood = megabytes(static_cast<std::size_t>(pieces) * piece);
  std::printf("flood: %.0f MiB of error output read in %.1f s (%.0f MiB/s)\n", flood, seconds, flood / seconds);
  std::printf("runner's process: peak working set %.1f -> %.1f MiB, working set %.1f -> %.1f MiB, "
              "pagefile usage %.1f -> %.1f MiB\n",
              megabytes(before.PeakWorkingSetSize), megabytes(after.PeakWorkingSetSize),
              megabytes(before.WorkingSetSize), megabytes(after.WorkingSetSize), megabytes(before.PagefileUsage),
              megabytes(after.PagefileUsage));
  // Holding the flood would need 200 MiB; a bounded capture needs a few KiB.
  EXPECT_LT(megabytes(after.PeakWorkingSetSize - before.PeakWorkingSetSize), 16.0);
  EXPECT_LT(megabytes(after.PagefileUsage) - megabytes(before.PagefileUsage), 16.0);
}

// A hanging child, alone or with a grandchild that inherited its error
// output: each call must return when the limit (and, where the output stays
// open, the grace period after it) says, whatever the processes do.
TEST_F(HostileChild, HangingChildrenAreCutOffAtTheirLimits) {
  struct Case {
    const char* name;
    Args script;  // "PID" and "GRANDCHILD" stand for files the test reads
    std::chrono::milliseconds limit;
    std::string text;
    long long earliest, latest;  // milliseconds after the call began
    bool childKilled;
  };
  const Case cases[] = {
      {"hangs", {"pid", "PID", "sleep", "60000"}, 1500ms, "runner_child.exe: превышено время ожидания", 1450, 2900,
       true},
      {"hangs, its grandchild holds the error output",
       {"spawn", "4", "pid", "GRANDCHILD", "sleep", "60000", "pid", "PID", "sleep", "60000"},
       1500ms,
       "runner_child.exe: превышено время ожидания",
       1450,
       4900,
       true},
      {"exits at once, its grandchild holds the error output",
       {"spawn", "4", "pid", "GRANDCHILD", "sleep", "60000", "pid", "PID", "stderr-text", "вывод;", "exit", "0"},
       20000ms,
       "runner_child.exe: программа завершилась, но её вывод ошибок не закрылся за отведённое время: вывод;",
       1800,
       6000,  // the start of the child counts too; the grandchild would hold on for 60 s
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pidFile = temp.path + "\\pid-" + std::to_string(&c - cases);
    std::string grandchildFile = pidFile + "-grandchild";
    Args script = c.script;
    for (std::string& argument : script) {
      if (argument == "PID") argument = pidFile;
      if (argument == "GRANDCHILD") argument = grandchildFile;
    }
    // The processes are opened while they run, so they can be examined
    // after the call however it ended them.
    MaybeError failed;
    long long elapsed = 0;
    std::thread run([&] {
      auto start = std::chrono::steady_clock::now();
      failed = runHidden(rootContext(), c.limit, child, script);
      elapsed = millisecondsSince(start);
    });
    bool hasGrandchild = std::find(c.script.begin(), c.script.end(), "GRANDCHILD") != c.script.end();
    UniqueHandle grandchild = hasGrandchild ? openFromPidFile(grandchildFile) : UniqueHandle();
    UniqueHandle process = openFromPidFile(pidFile);
    run.join();
    if (hasGrandchild) {
      EXPECT_TRUE(grandchild.valid());
      EXPECT_EQ(WaitForSingleObject(grandchild.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
          << "the grandchild is not the runner's to end; it still runs";
      TerminateProcess(grandchild.get(), 0);
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text, c.text);
    std::printf("%-52s limit %5lld ms -> returned after %5lld ms\n", c.name,
                static_cast<long long>(c.limit.count()), elapsed);
    EXPECT_GE(elapsed, c.earliest);
    EXPECT_LT(elapsed, c.latest);
    ASSERT_TRUE(process.valid());
    ASSERT_EQ(WaitForSingleObject(process.get(), 5000), static_cast<DWORD>(WAIT_OBJECT_0)) << "the child still runs";
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    EXPECT_EQ(code, c.childKilled ? 1u : 0u);
  }
}

// Several writers on one error output outpace any reader, so the pipe
// always has data: the end of the context must still be seen at once, the
// child killed, and the run given up within the grace period, as for a
// silent child. Each flooder stops by itself after 15 s, so a runner that
// misses the end returns after about 15 s instead of a few.
TEST_F(HostileChild, FloodedErrorOutputHidesNeitherACancelNorALimit) {
  struct Kind {
    const char* name;
    bool childFloods;  // else it waits for its grandchildren's flood and exits 0
    int grandchildren;
    long long earliest, latest;  // milliseconds from the context's end to the return
  };
  const Kind kinds[] = {
      // Killing the only writer ends the output: no grace period needed.
      {"the child floods", true, 0, 0, 1500},
      // The grace period runs from the child's exit, before the end.
      {"grandchildren flood after the child exits", false, 2, 0, 3500},
      // Killed at the end; the grandchildren hold the output open.
      {"the child and its grandchildren flood", true, 2, 1800, 3500},
  };
  const std::string flood = "15000";
  constexpr std::chrono::milliseconds limit = 1500ms;
  for (const Kind& kind : kinds) {
    for (bool cancel : {true, false}) {
      std::string name = std::string(kind.name) + (cancel ? ", cancelled" : ", past its limit");
      SCOPED_TRACE(name);
      std::string base = temp.path + "\\flood-" + std::to_string(&kind - kinds) + (cancel ? "-c" : "-l");
      std::string childPid = base + "-child", exitStamp = base + "-exit";
      std::vector<std::string> grandchildPids;
      Args script;
      for (int g = 0; g < kind.grandchildren; ++g) {
        grandchildPids.push_back(base + "-grandchild-" + std::to_string(g));
        script.insert(script.end(),
                      {"spawn", "7", "pid", grandchildPids.back(), "stderr-flood", "2", flood, "sleep", "60000"});
      }
      if (kind.childFloods) {
        script.insert(script.end(), {"pid", childPid, "stderr-flood", "3", flood, "sleep", "60000"});
      } else {
        for (const std::string& pid : grandchildPids) script.insert(script.end(), {"wait-file", pid});
        script.insert(script.end(), {"stamp", exitStamp, "exit", "0"});
      }

      ContextWithCancel install = withTimeout(rootContext(), 90s);
      MaybeError failed;
      ULONGLONG started = GetTickCount64(), returned = 0;
      std::thread run([&] {
        failed = runHidden(install.context, cancel ? 20s : limit, child, script);
        returned = GetTickCount64();
      });
      std::vector<UniqueHandle> grandchildren;
      for (const std::string& pid : grandchildPids) grandchildren.push_back(openFromPidFile(pid));
      UniqueHandle process = kind.childFloods ? openFromPidFile(childPid) : UniqueHandle();
      ULONGLONG end = started + static_cast<ULONGLONG>(limit.count());
      if (cancel) {
        // Once every writer has been flooding for a moment.
        if (!kind.childFloods) {
          EXPECT_TRUE(waitForFile(exitStamp, 10s));
        }
        Sleep(200);
        end = GetTickCount64();
        install.cancel();
      }
      run.join();
      install.cancel();

      for (UniqueHandle& grandchild : grandchildren) {
        EXPECT_TRUE(grandchild.valid());
        if (!grandchild.valid()) continue;
        EXPECT_EQ(WaitForSingleObject(grandchild.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
            << "the grandchildren are not the runner's to end; they still run";
        TerminateProcess(grandchild.get(), 0);
      }
      if (kind.childFloods) {
        ASSERT_TRUE(process.valid());
        ASSERT_EQ(WaitForSingleObject(process.get(), 5000), static_cast<DWORD>(WAIT_OBJECT_0))
            << "the child still runs";
        DWORD code = 0;
        GetExitCodeProcess(process.get(), &code);
        EXPECT_EQ(code, 1u) << "killed at the end of its context";
      }
      ASSERT_TRUE(failed);
      EXPECT_EQ(failed->text,
                cancel ? "Установка отменена или истекло время ожидания" : "runner_child.exe: превышено время ожидания");
      long long afterEnd = static_cast<long long>(returned) - static_cast<long long>(end);
      std::printf("%-44s %-17s returned %5lld ms after the end (%5lld ms after the call)\n", kind.name,
                  cancel ? "cancelled:" : "limit 1500 ms:", afterEnd, static_cast<long long>(returned - started));
      EXPECT_GE(afterEnd, kind.earliest);
      EXPECT_LT(afterEnd, kind.latest);
    }
  }
}

TEST_F(HostileChild, LegacyCodePageOutputIsCutByBytesAndShownWithoutACrash) {
  // What a Russian console program writes in code page 866: every byte of
  // the Cyrillic is outside UTF-8, so each counts as one character.
  std::string cp866;
  for (int i = 0; i < 450; ++i) cp866 += static_cast<char>(0xA0 + i % 6);
  MaybeError failed =
      runHidden(rootContext(), 20s, child, {"stderr-text", "reg: ", "stderr-cp866", "450", "exit", "1"});
  ASSERT_TRUE(failed);
  std::string expected = "runner_child.exe: exit status 1: reg: " + cp866.substr(0, 395);
  ASSERT_EQ(failed->text, expected) << "400 characters: 5 of text, 395 bytes";
  std::printf("code page 866: \"reg: \" and 450 bytes of error output -> the text keeps \"reg: \" and 395 bytes "
              "(400 characters)\n");

  // On the window's error line, as the install would show it: drawn with
  // one U+FFFD per byte.
  std::string shownText = "регистрация приложения: " + failed->text;
  Canvas shown(frameWidth, frameHeight), replaced(frameWidth, frameHeight), blank(frameWidth, frameHeight);
  ASSERT_TRUE(shown.ok() && replaced.ok() && blank.ok());
  render({stateFailed, 0, true, "Регистрация приложения…", shownText}, shown);
  std::string withReplacement = "регистрация приложения: runner_child.exe: exit status 1: reg: ";
  for (int i = 0; i < 395; ++i) withReplacement += "\xEF\xBF\xBD";
  render({stateFailed, 0, true, "Регистрация приложения…", withReplacement}, replaced);
  render({stateFailed, 0, true, "Регистрация приложения…", ""}, blank);
  const RECT line{360, 472, 920, 520};
  EXPECT_NE(shown.firstDifference(blank, line), "") << "the error line shows the text";
  EXPECT_EQ(shown.firstDifference(replaced, {0, 0, frameWidth, frameHeight}), "")
      << "each byte outside UTF-8 is drawn as U+FFFD";
  std::printf("code page 866: the failed page draws the error line, identical to the same text with 395 U+FFFD\n");
}

}  // namespace
