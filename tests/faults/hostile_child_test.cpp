// Children that misbehave, run through runHidden: a flood of error output,
// children that hang (alone, or with a grandchild holding the output open),
// and error output in a legacy code page carried all the way to the
// window's error line. Each prints what it measured.
#include <windows.h>

#include <gtest/gtest.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "core/text.h"
#include "engine/process_runner.h"
#include "platform/handle.h"
#include "tests/support/canvas.h"
#include "tests/support/frame_scenes.h"
#include "tests/support/runner_support.h"
#include "tests/support/windows_support.h"
#include "ui/frame.h"
#include "ui/install_state.h"

using namespace trevalo;

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

namespace {

const char* const child = "runner_child.exe";

using HostileChild = RunnerWorld;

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
  MaybeError failed = runHiddenPastWineRefusals(rootContext(), 120s, child, script);
  double seconds = static_cast<double>(millisecondsSince(start)) / 1000;
  PROCESS_MEMORY_COUNTERS_EX after = memoryNow();

  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "runner_child.exe: exit status 3: " + std::string(400, 'x'));
  double flood = megabytes(static_cast<std::size_t>(pieces) * piece);
  std::printf("flood: %.0f MiB of error output read in %.1f s (%.0f MiB/s)\n", flood, seconds, flood / seconds);
  std::printf(
      "runner's process: peak working set %.1f -> %.1f MiB, working set %.1f -> %.1f MiB, "
      "pagefile usage %.1f -> %.1f MiB\n",
      megabytes(before.PeakWorkingSetSize), megabytes(after.PeakWorkingSetSize), megabytes(before.WorkingSetSize),
      megabytes(after.WorkingSetSize), megabytes(before.PagefileUsage), megabytes(after.PagefileUsage));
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
      {"hangs",
       {"pid", "PID", "sleep", "60000"},
       1500ms,
       "runner_child.exe: превышено время ожидания",
       1450,
       2900,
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
    std::printf("%-52s limit %5lld ms -> returned after %5lld ms\n", c.name, static_cast<long long>(c.limit.count()),
                elapsed);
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
      {"the child floods", true, 0, 0, 9000},
      // The grace period runs from the child's exit, before the end.
      {"grandchildren flood after the child exits", false, 2, 0, 9000},
      // Killed at the end; the grandchildren hold the output open.
      {"the child and its grandchildren flood", true, 2, 1800, 9000},
  };
  // The upper bounds sit well below what a runner blind to the end gives
  // (the floods stop by themselves, 13.5 s or more after the end) and well
  // above a loaded machine's delays; the fast path's figures are printed.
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
        script.insert(script.end(), {"spawn", "9", "pid", grandchildPids.back(), "stderr-flood", "2", flood, "flooding",
                                     grandchildPids.back() + "-flooding", "sleep", "60000"});
      }
      if (kind.childFloods) {
        script.insert(script.end(), {"pid", childPid, "stderr-flood", "3", flood, "flooding", childPid + "-flooding",
                                     "sleep", "60000"});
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
        // Once every writer's output is being read, and the child has
        // exited where it does not flood.
        std::vector<std::string> signs;
        if (!kind.childFloods) signs.push_back(exitStamp);
        for (const std::string& pid : grandchildPids) signs.push_back(pid + "-flooding");
        if (kind.childFloods) signs.push_back(childPid + "-flooding");
        for (const std::string& sign : signs) EXPECT_TRUE(waitForFile(sign, 10s)) << sign;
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
      EXPECT_EQ(failed->text, cancel ? "Установка отменена или истекло время ожидания"
                                     : "runner_child.exe: превышено время ожидания");
      long long afterEnd = static_cast<long long>(returned) - static_cast<long long>(end);
      std::printf("%-44s %-17s returned %5lld ms after the end (%5lld ms after the call)\n", kind.name,
                  cancel ? "cancelled:" : "limit 1500 ms:", afterEnd, static_cast<long long>(returned - started));
      EXPECT_GE(afterEnd, kind.earliest);
      EXPECT_LT(afterEnd, kind.latest);
    }
  }
}

// Where the failed page with error text `a` first differs from the same
// page with `b`, on the error line; empty when they look alike there.
std::string errorLineDifference(const std::string& a, const std::string& b) {
  Canvas first(frameWidth, frameHeight), second(frameWidth, frameHeight);
  EXPECT_TRUE(first.ok() && second.ok());
  render({stateFailed, 0, true, "Регистрация приложения…", a}, first);
  render({stateFailed, 0, true, "Регистрация приложения…", b}, second);
  return first.firstDifference(second, {360, 472, 920, 520});
}

// `text` with every character outside ASCII drawn as U+FFFD: what the line
// showed when the bytes of another code page were taken for UTF-8.
std::string replacedOutsideAscii(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t n = validSequenceLength(std::string_view(text).substr(at));
    if (n == 1)
      out += text[at];
    else
      out += "\xEF\xBF\xBD";
    at += n == 0 ? 1 : n;
  }
  return out;
}

TEST_F(HostileChild, LegacyCodePageOutputIsConvertedThenCutByCharacters) {
  // What a Russian console program writes in code page 866: "абвгде" over
  // and over, every byte outside UTF-8.
  std::printf("GetOEMCP() here: %u; the runner is told 866\n", GetOEMCP());
  setRunnerOutputCodePageForTesting(866);
  MaybeError failed = runHiddenPastWineRefusals(rootContext(), 20s, child,
                                                {"stderr-text", "reg: ", "stderr-cp866", "450", "exit", "1"});
  setRunnerOutputCodePageForTesting(0);
  ASSERT_TRUE(failed);
  std::string letters;
  const char* const cycle[] = {"а", "б", "в", "г", "д", "е"};
  for (int i = 0; i < 395; ++i) letters += cycle[i % 6];
  std::string expected = "runner_child.exe: exit status 1: reg: " + letters;
  ASSERT_EQ(failed->text, expected) << "400 characters: 5 of text, 395 Cyrillic letters";
  std::printf(
      "code page 866: \"reg: \" and 450 bytes of error output -> \"reg: \" and 395 Cyrillic letters "
      "(400 characters, %zu bytes)\n",
      failed->text.size() - 33);

  // On the window's error line: the letters, not one U+FFFD per byte.
  std::string shownText = "регистрация приложения: " + failed->text;
  EXPECT_NE(errorLineDifference(shownText, ""), "") << "the error line shows the text";
  EXPECT_NE(errorLineDifference(shownText, replacedOutsideAscii(shownText)), "")
      << "the line must not be drawn as U+FFFD";
}

TEST_F(HostileChild, Utf8OutputCutAtTheCaptureLimitMidLetterStaysUtf8) {
  // "x" and 3000 two-byte letters: the runner keeps the first 4096 bytes,
  // which end with half a letter. That half must not turn the whole output
  // into code page 866.
  setRunnerOutputCodePageForTesting(866);
  MaybeError failed = runHiddenPastWineRefusals(rootContext(), 20s, child,
                                                {"stderr-text", "x", "stderr-cyrillic", "3000", "exit", "1"});
  setRunnerOutputCodePageForTesting(0);
  ASSERT_TRUE(failed);
  std::string letters;
  const char* const cycle[] = {"а", "б", "в", "г", "д", "е", "ж", "з", "и", "й"};
  for (int i = 0; i < 399; ++i) letters += cycle[i % 10];
  EXPECT_EQ(failed->text, "runner_child.exe: exit status 1: x" + letters);
}

// The stand-ins for powershell.exe and reg.exe failing with their error in
// one encoding or another, through runHidden to the failed page.
TEST_F(HostileChild, ChildErrorsInEveryEncodingReadAsWritten) {
  std::string standIns = testDirectory() + "\\stand-ins";
  setVariable("PATH", (standIns + "\\powershell;" + standIns + "\\reg;" + systemDirectory()).c_str());
  // A message this system's own OEM code page can write (866 on a Russian
  // Windows; Wine under an English locale has 437).
  const unsigned oem = GetOEMCP();
  const std::string oemName = std::to_string(oem);
  const std::string oemMessage = oem == 866 ? "ОШИБКА: Отказано в доступе.\r\n" : "Accès refusé : «Publisher».\r\n";
  std::printf("GetOEMCP() here: %u\n", oem);
  const std::string russian = "ОШИБКА: Отказано в доступе.\r\n";
  struct Row {
    const char* name;
    const char* program;
    std::string message;      // what the stand-in is told to write, UTF-8
    const char* writtenIn;    // TREVALO_FAKE_CODEPAGE; null: UTF-8
    unsigned runnerCodePage;  // runnerOutputCodePage
    std::string expected;     // the output part of the error text
  } rows[] = {
      {"powershell, code page 866", "powershell.exe", russian, "866", 866, russian},
      {"reg, code page 866", "reg.exe", "", "866", 866, "ОШИБКА: отказано в доступе к разделу реестра.\r\n"},
      {"powershell, UTF-8 Russian", "powershell.exe", russian, nullptr, 866, russian},
      {"reg, UTF-8 Russian", "reg.exe", "", nullptr, 866, "ОШИБКА: отказано в доступе к разделу реестра.\r\n"},
      {"powershell, ASCII", "powershell.exe", "Access is denied.\r\n", nullptr, 866, "Access is denied.\r\n"},
      {"powershell, ASCII in code page 866", "powershell.exe", "Access is denied.\r\n", "866", 866,
       "Access is denied.\r\n"},
      {"powershell, this system's OEM code page", "powershell.exe", oemMessage, oemName.c_str(), 0, oemMessage},
      // The code page the runner is told is the one it reads with: the 866
      // bytes read as 437 are other characters, and none of them U+FFFD.
      {"powershell, code page 866 read as 437", "powershell.exe", russian, "866", 437,
       "\xC3\x84\xC3\xBF\xC3\xAA\xC3\xBC\xC3\xA8\xC3\x87: \xC3\x84\xCE\x93\xC2\xAC\xC3\xA1\xC2\xBA\xC3\xA1\xC2\xA1"
       "\xC2\xAB \xC3\xB3 \xC3\xB1\xC2\xAB\xC3\x9F\xCE\x93\xCF\x80\xC2\xBB\xC3\x91.\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    setVariable("TREVALO_FAKE_POWERSHELL", "fail");
    setVariable("TREVALO_FAKE_MESSAGE", row.message.c_str());
    setVariable("TREVALO_FAKE_REG_FAIL", "Publisher");
    setVariable("TREVALO_FAKE_CODEPAGE", row.writtenIn);
    setRunnerOutputCodePageForTesting(row.runnerCodePage);
    Args arguments = std::string(row.program) == "reg.exe"
                         ? Args{"add", "HKCU\\Software\\TREVALO-test", "/v", "Publisher", "/d", "x", "/f"}
                         : Args{"-NoProfile", "-Command", "exit 0"};
    MaybeError failed = runHiddenPastWineRefusals(rootContext(), 20s, row.program, arguments);
    setRunnerOutputCodePageForTesting(0);
    ASSERT_TRUE(failed);
    std::string expected = std::string(row.program) + ": exit status 1: " + row.expected;
    EXPECT_EQ(failed->text, expected);
    EXPECT_EQ(failed->text.find("\xEF\xBF\xBD"), std::string::npos) << "no U+FFFD";
    std::printf("%-42s -> %s", row.name, failed->text.c_str());

    EXPECT_NE(errorLineDifference(failed->text, ""), "") << "the error line shows the text";
    if (replacedOutsideAscii(expected) != expected) {
      EXPECT_NE(errorLineDifference(failed->text, replacedOutsideAscii(expected)), "")
          << "the letters are drawn, not U+FFFD";
    }
  }
  for (const char* name :
       {"TREVALO_FAKE_POWERSHELL", "TREVALO_FAKE_MESSAGE", "TREVALO_FAKE_REG_FAIL", "TREVALO_FAKE_CODEPAGE"})
    setVariable(name, nullptr);
}

}  // namespace
