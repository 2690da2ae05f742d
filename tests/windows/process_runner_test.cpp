#include "engine/process_runner.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/command_line.h"
#include "core/text.h"
#include "platform/handle.h"
#include "platform/system.h"
#include "tests/support/runner_support.h"
#include "tests/support/windows_support.h"

using namespace trevalo;

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

namespace {

const char* const child = "runner_child.exe";

struct Runner : RunnerWorld {
  [[nodiscard]] MaybeError run(const Args& arguments, std::chrono::nanoseconds limit = 20s) {
    return runStarting(child, arguments, limit);
  }

  // runHidden for a child the test needs started.
  [[nodiscard]] static MaybeError runStarting(const std::string& program, const Args& arguments,
                                              std::chrono::nanoseconds limit = 8s) {
    return runHiddenPastWineRefusals(rootContext(), limit, program, arguments);
  }
};

std::string digits(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += static_cast<char>('0' + i % 10);
  return out;
}

std::string letters(std::size_t count) {
  const char* cycle[] = {"а", "б", "в", "г", "д", "е", "ж", "з", "и", "й"};
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += cycle[i % 10];
  return out;
}

TEST_F(Runner, ExitCodeZeroIsSuccessWhateverTheErrorOutput) {
  EXPECT_FALSE(run({"stderr-text", "предупреждение", "exit", "0"}));
  EXPECT_FALSE(run({}));
}

TEST_F(Runner, ExitStatusTable) {
  const std::pair<const char*, std::string> cases[] = {
      {"1", "runner_child.exe: exit status 1: "},
      {"255", "runner_child.exe: exit status 255: "},
      {"65535", "runner_child.exe: exit status 65535: "},
      {"65536", "runner_child.exe: exit status 0x10000: "},
      {"0xC0000005", "runner_child.exe: exit status 0xc0000005: "},
  };
  for (const auto& [code, text] : cases) {
    MaybeError failed = run({"exit", code});
    ASSERT_TRUE(failed) << code;
    EXPECT_EQ(failed->text, text);
    ASSERT_TRUE(failed->cause);
    EXPECT_EQ(failed->cause->text, text.substr(18, text.size() - 20)) << "the run's error stays attached";
  }
}

TEST_F(Runner, MessageOnErrorOutputFollowsTheStatus) {
  MaybeError failed = run({"stderr-text", "Ошибка: раздел не найден.\r\n", "exit", "1"});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "runner_child.exe: exit status 1: Ошибка: раздел не найден.\r\n");
}

TEST_F(Runner, ErrorOutputCutAfter400Characters) {
  struct Case {
    const char* command;
    const char* count;
    std::string shown;
  };
  // Code page 866 bytes (A0..A5, "абвгде") are converted first, then cut:
  // 400 letters, not 400 bytes.
  setRunnerOutputCodePageForTesting(866);
  std::string cp866;
  const char* const cp866Letters[] = {"а", "б", "в", "г", "д", "е"};
  for (int i = 0; i < 400; ++i) cp866 += cp866Letters[i % 6];
  std::string emoji;
  for (int i = 0; i < 400; ++i) emoji += "\xF0\x9F\x98\x80";
  const Case cases[] = {
      {"stderr-ascii", "399", digits(399)},     {"stderr-ascii", "400", digits(400)},
      {"stderr-ascii", "401", digits(400)},     {"stderr-cyrillic", "400", letters(400)},
      {"stderr-cyrillic", "401", letters(400)}, {"stderr-cp866", "401", cp866},
      {"stderr-emoji", "401", emoji},
  };
  for (const Case& c : cases) {
    MaybeError failed = run({c.command, c.count, "exit", "2"});
    ASSERT_TRUE(failed) << c.command << " " << c.count;
    EXPECT_EQ(failed->text, "runner_child.exe: exit status 2: " + c.shown) << c.command << " " << c.count;
  }
}

TEST_F(Runner, MuchErrorOutputNeverBlocksTheChild) {
  auto start = std::chrono::steady_clock::now();
  MaybeError failed = run({"stderr-bulk", "4000000", "exit", "3"}, 15s);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "runner_child.exe: exit status 3: " + std::string(400, 'x'));
  EXPECT_LT(millisecondsSince(start), 15000);
}

TEST_F(Runner, StandardInputAndOutputAreTheNullDevice) {
  // Reading stdin ends at once with nothing, and a lot of stdout is thrown
  // away without blocking: neither holds up the child.
  MaybeError failed = run({"read-stdin", "stdout-bulk", "3000000", "exit", "4"}, 15s);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "runner_child.exe: exit status 4: stdin ok=1 bytes=0;");
}

TEST_F(Runner, ChildStartsHidden) {
  MaybeError failed = run({"startupinfo", "exit", "5"});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "runner_child.exe: exit status 5: flags=0x101 show=0;");
}

TEST_F(Runner, ArgumentsArriveExactly) {
  std::string record = temp.path + "\\args.bin";
  const Args arguments = {"args",
                          record,
                          "",
                          "a b",
                          "\t",
                          "say \"hi\"",
                          "C:\\dir with space\\",
                          "\\\\server\\share\\",
                          "\"C:\\Users\\Мария O'Brien\\AppData\\Local\\TREVALO\\Uninstall.exe\"",
                          "$s.Description='TREVALO — европейская рулетка';$s.Save();",
                          "back\\\\\"slash"};
  ASSERT_FALSE(run(arguments));
  std::vector<std::string> fields = splitFields(readBytes(record));
  ASSERT_EQ(fields.size(), arguments.size() + 2);
  std::string resolved = programs + "\\runner_child.exe";
  EXPECT_EQ(fields[0], buildCommandLine(resolved, arguments)) << "the raw command line";
  EXPECT_EQ(fields[1], resolved) << "the resolved path is the program name";
  for (std::size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(fields[i + 2], arguments[i]) << i;
}

TEST_F(Runner, UnknownProgramNamesItselfAndEndsInColonBlank) {
  MaybeError failed = runHidden(rootContext(), 8s, "nosuch-trevalo-tool.exe", {"x"});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "nosuch-trevalo-tool.exe: программа nosuch-trevalo-tool.exe не найдена в каталогах PATH: ");
}

TEST_F(Runner, NameWithDirectoryIsUsedAsGivenAndNamedByItsLastElement) {
  MaybeError failed = runStarting(programs + "\\runner_child.exe", {"exit", "6"});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "runner_child.exe: exit status 6: ");

  std::string missing = temp.path + "\\missing.exe";
  failed = runHidden(rootContext(), 8s, missing, {});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "missing.exe: " + missing + ": " + systemMessage(ERROR_FILE_NOT_FOUND) + ": ");
}

TEST_F(Runner, PathExtCompletesANameWithoutExtension) {
  EXPECT_FALSE(runStarting("runner_child", {"exit", "0"}));
  setVariable("PATHEXT", ".COM;.BAT");
  MaybeError failed = runHidden(rootContext(), 8s, "runner_child", {"exit", "0"});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "runner_child: программа runner_child не найдена в каталогах PATH: ");
}

TEST_F(Runner, CopyInTheCurrentDirectoryIsNeverRun) {
  // A copy planted in the current directory, and PATH entries that would
  // mean the current directory; the copy must not run.
  std::string planted = temp.path + "\\planted-child.exe";
  ASSERT_TRUE(CopyFileW(ptr(programs + "\\runner_child.exe").get(), ptr(planted).get(), FALSE));
  CurrentDirectoryScope inTemp(temp.path);
  ASSERT_TRUE(inTemp.ok());
  setVariable("PATH", (";.;.\\;" + systemDirectory()).c_str());
  MaybeError failed = runHidden(rootContext(), 8s, "planted-child.exe", {"exit", "0"});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "planted-child.exe: программа planted-child.exe не найдена в каталогах PATH: ");
  // The same copy on PATH by its full directory runs, so the refusal above
  // was about where it lies, not about the copy.
  setVariable("PATH", temp.path.c_str());
  EXPECT_FALSE(runStarting("planted-child.exe", {"exit", "0"}));
}

TEST_F(Runner, CancelWhileRunningKillsTheChildAtOnce) {
  // A run that missed the cancel would end at the child's 20 s limit; one
  // that killed the child but then waited for its output, after the grace.
  setRunnerGracePeriodForTesting(20s);
  std::string pidFile = temp.path + "\\pid";
  ContextWithCancel install = withTimeout(rootContext(), 90s);
  MaybeError result;
  std::chrono::steady_clock::time_point returned;
  std::thread worker([&] {
    result = runHidden(install.context, 20s, child, {"pid", pidFile, "sleep", "60000", "exit", "0"});
    returned = std::chrono::steady_clock::now();
  });
  UniqueHandle process = openFromPidFile(pidFile);
  ASSERT_TRUE(process.valid());
  auto cancelled = std::chrono::steady_clock::now();
  install.cancel();
  worker.join();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "Установка отменена или истекло время ожидания");
  // At once on a busy machine is seconds; either fault is 20 s.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(returned - cancelled).count(), 15000);
  ASSERT_EQ(WaitForSingleObject(process.get(), 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  EXPECT_EQ(code, 1u) << "killed, not ended by itself";
}

TEST_F(Runner, ChildPastItsOwnLimitIsKilled) {
  // A runner that waited for the killed child's output would return only
  // after the grace period, 21.5 s from the start.
  setRunnerGracePeriodForTesting(20s);
  std::string pidFile = temp.path + "\\pid";
  ContextWithCancel install = withTimeout(rootContext(), 90s);
  MaybeError result;
  long long elapsed = 0;
  std::thread worker([&] {
    auto start = std::chrono::steady_clock::now();
    result = runHidden(install.context, 1500ms, child, {"pid", pidFile, "sleep", "60000", "exit", "0"});
    elapsed = millisecondsSince(start);
  });
  UniqueHandle process = openFromPidFile(pidFile);
  worker.join();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "runner_child.exe: превышено время ожидания");
  EXPECT_GE(elapsed, 1450);
  // Up to the limit plus a busy machine's delays; a missed limit or a wait
  // for the grace period is 21.5 s or more.
  EXPECT_LT(elapsed, 15000);
  ASSERT_TRUE(process.valid());
  ASSERT_EQ(WaitForSingleObject(process.get(), 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  EXPECT_EQ(code, 1u) << "killed, not ended by itself";
  EXPECT_EQ(contextEnd(install.context), ContextEnd::running) << "the caller's context is not ended by the child's";
  install.cancel();
}

TEST_F(Runner, CallersDeadlineWinsOverTheChildsLimit) {
  ContextWithCancel install = withTimeout(rootContext(), 1500ms);
  MaybeError failed = runHidden(install.context, 20s, child, {"sleep", "30000"});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "Установка отменена или истекло время ожидания");
  install.cancel();
}

TEST_F(Runner, EndedContextStartsNoProcess) {
  // The test process sits in a job, so every process it starts is counted.
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  ASSERT_TRUE(job.valid());
  ASSERT_TRUE(AssignProcessToJobObject(job.get(), GetCurrentProcess()));
  auto started = [&] {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation, &info, sizeof info, nullptr);
    return info.TotalProcesses;
  };
  DWORD before = started();
  ASSERT_FALSE(run({"exit", "0"}));
  ASSERT_EQ(started(), before + 1) << "the count sees a child that does start";

  for (ContextEnd end : {ContextEnd::cancelled, ContextEnd::deadlineExceeded}) {
    ContextWithCancel install = withTimeout(rootContext(), end == ContextEnd::cancelled ? 90s : -1s);
    if (end == ContextEnd::cancelled) install.cancel();
    MaybeError failed = runHidden(install.context, 8s, child, {"exit", "0"});
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text, "Установка отменена или истекло время ожидания");
    install.cancel();
  }
  EXPECT_EQ(started(), before + 1);
}

TEST_F(Runner, GrandchildHoldingErrorOutputEndsTheWaitAfterTheGracePeriod) {
  std::string pidFile = temp.path + "\\grandchild";
  std::string exitStamp = temp.path + "\\exit-stamp";
  MaybeError failed = run(
      {"stderr-text", "начало;", "spawn", "4", "pid", pidFile, "sleep", "60000", "stamp", exitStamp, "exit", "0"});
  ULONGLONG returned = GetTickCount64();
  UniqueHandle grandchild = openFromPidFile(pidFile);
  if (grandchild.valid()) TerminateProcess(grandchild.get(), 0);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text,
            "runner_child.exe: программа завершилась, но её вывод ошибок не закрылся за отведённое время: начало;");
  long long afterExit = static_cast<long long>(returned - std::stoull(readBytes(exitStamp)));
  EXPECT_GE(afterExit, 1800) << "the output was waited for";
  // The grandchild lives 60 s from before the child's exit; a run that waited
  // for it would return tens of seconds later.
  EXPECT_LT(afterExit, 20000) << "about 2 s after the child's exit, not until the grandchild ends";
}

TEST_F(Runner, GrandchildHoldingErrorOutputLeavesANonZeroExitStatus) {
  setRunnerGracePeriodForTesting(300ms);
  std::string pidFile = temp.path + "\\grandchild";
  MaybeError failed = run({"spawn", "4", "pid", pidFile, "sleep", "30000", "stderr-text", "сбой", "exit", "7"});
  UniqueHandle grandchild = openFromPidFile(pidFile);
  if (grandchild.valid()) TerminateProcess(grandchild.get(), 0);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "runner_child.exe: exit status 7: сбой");
}

TEST_F(Runner, CancelDuringTheGracePeriodStillReadsAsCancelled) {
  // The child has exited with 0 and only its output is awaited.
  std::string pidFile = temp.path + "\\grandchild";
  std::string childPidFile = temp.path + "\\child";
  ContextWithCancel install = withTimeout(rootContext(), 90s);
  MaybeError result;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    result = runHidden(install.context, 20s, child,
                       {"pid", childPidFile, "spawn", "4", "pid", pidFile, "sleep", "30000", "exit", "0"});
    returned = true;
  });
  UniqueHandle process = openFromPidFile(childPidFile);
  UniqueHandle grandchild = openFromPidFile(pidFile);
  ASSERT_TRUE(process.valid());
  EXPECT_EQ(WaitForSingleObject(process.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0)) << "the child exits";
  EXPECT_FALSE(returned) << "the run waits for the output the grandchild holds";
  install.cancel();
  worker.join();
  if (grandchild.valid()) TerminateProcess(grandchild.get(), 0);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "Установка отменена или истекло время ожидания");
}

TEST_F(Runner, OnlyTheStandardHandlesAreInherited) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  UniqueHandle event(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event.valid());
  std::string value = std::to_string(reinterpret_cast<std::uintptr_t>(event.get()));
  MaybeError failed = run({"probe-handle", value, "exit", "8"});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "runner_child.exe: exit status 8: ") << "the child could use our event";
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // The probe is real: a child started the plain way, inheriting every
  // inheritable handle, does reach the event.
  std::string path = programs + "\\runner_child.exe";
  ASSERT_TRUE(runInheritingEverything(path, buildCommandLine(path, {"probe-handle", value, "exit", "0"}), 10000));
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST_F(Runner, ParallelRunsDoNotHoldEachOthersOutputOpen) {
  // Long children start again and again while short runs go on beside
  // them. A long child that picked up a short run's pipe would keep that
  // run waiting until it ends.
  // A long grace period makes that fault's signature large.
  // A long child lives 10 s from its start, which falls inside the run it
  // would hold; three threads start six of them, staggered.
  setRunnerGracePeriodForTesting(20s);
  std::atomic<int> slowLeft{3};
  std::vector<std::thread> slow;
  for (int t = 0; t < 3; ++t)
    slow.emplace_back([&, t] {
      Sleep(static_cast<DWORD>(t) * 700);
      for (int i = 0; i < 2; ++i) EXPECT_FALSE(runStarting(child, {"sleep", "10000", "exit", "0"}, 30s));
      --slowLeft;
    });
  int rounds = 0;
  while (slowLeft > 0) {
    auto start = std::chrono::steady_clock::now();
    MaybeError failed = run({"exit", "9"});
    EXPECT_TRUE(failed);
    if (failed) {
      EXPECT_EQ(failed->text, "runner_child.exe: exit status 9: ");
    }
    // A run held open by someone else's child would wait 10 s for that
    // child at least; a run on a busy machine takes a few seconds at most.
    EXPECT_LT(millisecondsSince(start), 8000) << "round " << rounds;
    ++rounds;
  }
  for (std::thread& thread : slow) thread.join();
  EXPECT_GT(rounds, 3);
}

}  // namespace
