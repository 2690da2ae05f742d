// The install state and its actions on a real window: events applied by
// handleInstallEvent, and startInstall, requestCancel and launchApp driving
// real workers, files, child processes and Wine's registry.
#include "ui/install_state.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "core/text.h"
#include "engine/install.h"
#include "engine/process_runner.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/system.h"
#include "tests/support/install_support.h"
#include "tests/support/install_window.h"
#include "tests/support/queued_events.h"

using namespace trevalo;

using namespace std::chrono_literals;

namespace {

// Each value of the state that differs from what a fresh process starts
// with, one line each; empty when none does.
std::string initialValueDifferences() {
  std::string out;
  auto check = [&](bool same, const char* what) {
    if (!same) out += std::string(what) + "\n";
  };
  check(installState == stateReady, "installState");
  check(installProgress == 0, "installProgress");
  check(statusText == "Готово к установке", "statusText");
  check(errorText.empty(), "errorText");
  check(createDesktopShortcut, "createDesktopShortcut");
  check(!cancelInstall, "cancelInstall");
  check(mainWindow == nullptr, "mainWindow");
  check(queuedEvents(installEvents) == 0, "installEvents");
  check(currentLimit(setInstallTimeLimitForTesting) == std::chrono::nanoseconds(90'000'000'000), "installTimeLimit");
  return out;
}

// In a process of its own (a GoogleTest death test starts one), so that no
// test run before it in any order has changed the state.
TEST(InstallState, InitialValues) {
  EXPECT_EXIT(
      {
        std::string differences = initialValueDifferences();
        std::fputs(differences.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(differences.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^$");
  EXPECT_EQ(msgInstallEvent, 0x8001u);
  EXPECT_EQ(stateWorking, 1);
  EXPECT_EQ(stateDone, 2);
  EXPECT_EQ(stateFailed, 3);
}

struct WindowedInstall : InstallWorld {
  InstallWindow testWindow;
  HWND window = nullptr;
  std::string logPath;

  void SetUp() override {
    InstallWorld::SetUp();
    logPath = temp.path + "\\setup.log";
    // Shown: the tests read the invalid region a repaint request leaves.
    ASSERT_TRUE(testWindow.open({.shown = true, .logPath = logPath}));
    window = testWindow.window;
    installState = stateReady;
    installProgress = 0;
    statusText = "Готово к установке";
    errorText.clear();
    errorCode = 0;
    createDesktopShortcut = true;
    cancelInstall = CancelFunc{};
  }

  void TearDown() override {
    testWindow.close();
    setInstallTimeLimitForTesting(90s);
    InstallWorld::TearDown();
  }

  // Nothing waits to be painted.
  void validate() { ValidateRect(window, nullptr); }
  bool repaintRequested() { return GetUpdateRect(window, nullptr, FALSE) != 0; }

  std::string logText() {
    std::fflush(testWindow.log);
    return readSharedBytes(logPath);
  }

  // Removes the wake-ups already posted; returns how many there were.
  int dropWakeUps() {
    int count = 0;
    MSG message;
    while (PeekMessageW(&message, window, msgInstallEvent, msgInstallEvent, PM_REMOVE)) ++count;
    return count;
  }
};

// ---- handleInstallEvent ----

TEST_F(WindowedInstall, EmptyQueueChangesNothingAndRequestsNoRepaint) {
  validate();
  handleInstallEvent();
  EXPECT_FALSE(repaintRequested());
  EXPECT_EQ(installState, stateReady);
  EXPECT_EQ(statusText, "Готово к установке");
}

TEST_F(WindowedInstall, BatchIsAppliedInOrderWithOneRepaint) {
  installState = stateWorking;
  mainWindow = nullptr;  // no wake-ups: the test calls the handler itself
  postInstallEvent(eventProgress, 18, "Копирование файлов…", "");
  postInstallEvent(eventProgress, 48, "Создание ярлыков…", "");
  postInstallEvent(eventFailed, 0, "", "создание ярлыков: powershell.exe: exit status 1: строка 1\nстрока 2",
                   ERROR_ACCESS_DENIED);
  mainWindow = window;
  validate();
  // The code travels with the text; it goes to the standard error stream,
  // never to the log.
  std::string said = standardErrorOf([] { handleInstallEvent(); });
  EXPECT_EQ(said, "eventFailed (code 5): создание ярлыков: powershell.exe: exit status 1: строка 1\nстрока 2\n");
  EXPECT_EQ(errorCode, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(repaintRequested());
  EXPECT_EQ(installState, stateFailed);
  EXPECT_EQ(installProgress, 0);
  EXPECT_EQ(statusText, "Создание ярлыков…") << "a failure leaves the status line";
  EXPECT_EQ(errorText, "создание ярлыков: powershell.exe: exit status 1: строка 1\nстрока 2");
  std::string logged = logText();
  EXPECT_TRUE(logged.ends_with(" создание ярлыков: powershell.exe: exit status 1: строка 1\nстрока 2\n")) << logged;
  EXPECT_EQ(queuedEvents(installEvents), 0u);

  validate();
  handleInstallEvent();
  EXPECT_FALSE(repaintRequested()) << "the batch was taken whole";
}

TEST_F(WindowedInstall, DoneSetsFullProgressAndReady) {
  installState = stateWorking;
  installProgress = 94;
  postInstallEvent(eventDone, 0, "", "");
  validate();
  handleInstallEvent();
  EXPECT_EQ(installState, stateDone);
  EXPECT_EQ(installProgress, 100);
  EXPECT_EQ(statusText, "Готово");
  EXPECT_TRUE(repaintRequested());
}

TEST_F(WindowedInstall, UnknownKindIsTakenIgnoredAndStillRepaints) {
  postInstallEvent(static_cast<InstallEventKind>(7), 55, "чужое", "чужое");
  validate();
  handleInstallEvent();
  EXPECT_TRUE(repaintRequested());
  EXPECT_EQ(installState, stateReady);
  EXPECT_EQ(installProgress, 0);
  EXPECT_EQ(statusText, "Готово к установке");
  EXPECT_EQ(queuedEvents(installEvents), 0u);
}

TEST_F(WindowedInstall, CloseDestroysTheWindowAtOnceAndLeavesLaterEvents) {
  postInstallEvent(eventProgress, 18, "Копирование файлов…", "");
  postInstallEvent(eventClose, 0, "", "");
  postInstallEvent(eventProgress, 48, "Создание ярлыков…", "");
  handleInstallEvent();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(installProgress, 18);
  EXPECT_EQ(statusText, "Копирование файлов…");
  EXPECT_EQ(queuedEvents(installEvents), 1u);
}

TEST_F(WindowedInstall, WorkerEventWakesTheWindowThread) {
  installState = stateWorking;
  std::thread([] { postInstallEvent(eventProgress, 74, "Регистрация приложения…", ""); }).join();
  ASSERT_TRUE(pumpUntil([] { return installProgress == 74; }, 5s));
  EXPECT_EQ(testWindow.wakeUps, 1);
  EXPECT_EQ(statusText, "Регистрация приложения…");
}

// A lost wake-up loses no event: it waits in the queue for the next drain.
// What drains it in the product is the window's own 250 ms timer
// (window_test's TimerDrainsAnEventThatCameWithoutAWakeUp, which fails
// without that timer); this window has none.
TEST_F(WindowedInstall, LostWakeUpKeepsTheEventForTheNextDrain) {
  installState = stateWorking;
  mainWindow = nullptr;
  std::thread([] { postInstallEvent(eventProgress, 48, "Создание ярлыков…", ""); }).join();
  mainWindow = window;
  EXPECT_FALSE(pumpUntil([] { return installProgress == 48; }, 200ms)) << "nothing wakes the window";
  EXPECT_EQ(testWindow.wakeUps, 0);
  EXPECT_EQ(queuedEvents(installEvents), 1u);
  handleInstallEvent();
  EXPECT_EQ(installProgress, 48);
  EXPECT_EQ(statusText, "Создание ярлыков…");
  EXPECT_EQ(queuedEvents(installEvents), 0u);
}

TEST_F(WindowedInstall, FullQueueDropsProgressSilentlyAndHoldsOtherKinds) {
  installState = stateWorking;
  for (int i = 0; i < 32; ++i) postInstallEvent(eventProgress, i, "шаг", "");
  EXPECT_EQ(dropWakeUps(), 32);
  postInstallEvent(eventProgress, 99, "лишнее", "");
  EXPECT_EQ(queuedEvents(installEvents), 32u);
  EXPECT_EQ(dropWakeUps(), 0) << "a dropped event wakes nobody";

  std::atomic<bool> posted{false};
  std::thread worker([&] {
    postInstallEvent(eventDone, 0, "", "");
    posted = true;
  });
  Sleep(200);
  EXPECT_FALSE(posted.load()) << "eventDone waits for room";
  handleInstallEvent();
  worker.join();
  EXPECT_TRUE(posted.load());
  handleInstallEvent();
  EXPECT_EQ(installState, stateDone);
  EXPECT_EQ(installProgress, 100);
  EXPECT_EQ(queuedEvents(installEvents), 0u);
}

// ---- startInstall, requestCancel ----

TEST_F(WindowedInstall, InstallRunsToDoneWithTheOptionAsItWasAtTheClick) {
  installState = stateFailed;  // a retry
  errorText = "проверка установленного приложения не пройдена";
  validate();
  startInstall();
  createDesktopShortcut = false;  // too late for this install
  EXPECT_EQ(installState, stateWorking);
  EXPECT_EQ(installProgress, 5);
  EXPECT_EQ(statusText, "Подготовка установки…");
  EXPECT_EQ(errorText, "");
  EXPECT_TRUE(cancelInstall);
  EXPECT_TRUE(repaintRequested());

  ASSERT_TRUE(waitWhileWorking());
  EXPECT_EQ(installState, stateDone) << errorText;
  EXPECT_EQ(installProgress, 100);
  EXPECT_EQ(statusText, "Готово");
  EXPECT_EQ(errorText, "");
  EXPECT_EQ(readBytes(installDir + "\\TREVALO.exe"), fixture("TREVALO-1048576.exe"));
  EXPECT_EQ(storedValue("UninstallString").data, expectedUninstallValue("UninstallString", installDir));
  std::vector<std::string> arguments = powershellArguments();
  ASSERT_EQ(arguments.size(), 8u);
  EXPECT_TRUE(arguments[7].ends_with(";$d.Save();")) << "the desktop shortcut was asked for at the click";
  EXPECT_EQ(logText(), "") << "only failures are logged";
}

TEST_F(WindowedInstall, CancelWhileTheShortcutScriptRuns) {
  // A missed cancel shows as the script's 20 s step limit, a wait for the
  // killed script's output as the 20 s grace period.
  LimitScope grace(setRunnerGracePeriodForTesting, 20s);
  LimitScope script(setShortcutStepLimitForTesting, 20s);
  setVariable("TREVALO_FAKE_POWERSHELL", "hang");
  startInstall();
  ASSERT_TRUE(pumpUntil([&] { return exists(powershellLog); }, 30s));
  requestCancel("Отмена… дождитесь завершения текущей операции");
  EXPECT_EQ(statusText, "Отмена… дождитесь завершения текущей операции");
  EXPECT_EQ(installState, stateWorking) << "only the worker's event changes the state";
  requestCancel("Отмена установки…");
  EXPECT_EQ(statusText, "Отмена установки…");
  auto cancelled = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitWhileWorking(60s));
  EXPECT_LT(millisecondsSince(cancelled), 15000) << "a cancel is seen at once, not after 20 s";
  EXPECT_EQ(installState, stateFailed);
  EXPECT_EQ(errorText, "создание ярлыков: Установка отменена или истекло время ожидания");
  EXPECT_EQ(statusText, "Отмена установки…");
  EXPECT_EQ(installProgress, 0);
  EXPECT_FALSE(uninstallKeyExists());
  EXPECT_TRUE(logText().ends_with(" создание ярлыков: Установка отменена или истекло время ожидания\n"));
}

TEST_F(WindowedInstall, InstallTimeLimitEndsAHangingStep) {
  // Without the install's limit the script's own 30 s would end it; a wait
  // for the killed script's output would add the 20 s grace period.
  setInstallTimeLimitForTesting(2s);
  LimitScope grace(setRunnerGracePeriodForTesting, 20s);
  LimitScope script(setShortcutStepLimitForTesting, 30s);
  setVariable("TREVALO_FAKE_POWERSHELL", "hang");
  auto start = std::chrono::steady_clock::now();
  startInstall();
  ASSERT_TRUE(waitWhileWorking(60s));
  long long elapsed = millisecondsSince(start);
  EXPECT_EQ(installState, stateFailed);
  EXPECT_EQ(errorText, "создание ярлыков: Установка отменена или истекло время ожидания");
  EXPECT_EQ(statusText, "Создание ярлыков…");
  EXPECT_GE(elapsed, 1900);
  EXPECT_LT(elapsed, 15000) << "the 2 s limit plus a busy machine's delays, not 20 s or more";
}

TEST_F(WindowedInstall, CancelWithoutAnyInstallChangesNothing) {
  validate();
  requestCancel("Отмена установки…");
  EXPECT_EQ(statusText, "Готово к установке");
  EXPECT_FALSE(repaintRequested());
}

// Every failure of the install sequence, through the real worker: the
// state, the text shown after "Ошибка: " and the log line.
struct FailureRow {
  const char* name;
  std::function<void(WindowedInstall&)> arrange;
  // The text the user must see; where Wine and Windows word a system error
  // differently, either.
  std::function<std::vector<std::string>(WindowedInstall&)> expected;
  bool cancelAtOnce = false;
  // The Windows code the failure event must bring to the window's state
  // (errorCode), where the failure has one: either of these.
  std::vector<std::uint32_t> codes = {};
};

using Texts = std::vector<std::string>;

// The uninstall entry's third value, on which the stand-in reg.exe is told
// to fail.
const std::string thirdValue = expectedUninstallValues("")[2].name;

TEST_F(WindowedInstall, EveryFailureRowEndsInStateFailed) {
  UniqueHandle held;
  const FailureRow rows[] = {
      {"blank LOCALAPPDATA", [](WindowedInstall& w) { w.useLocalAppData("  "); },
       [](WindowedInstall&) { return Texts{"Windows не вернула каталог LocalAppData"}; }},
      {"directory blocked by a file",
       [](WindowedInstall& w) { writeBytes(w.localAppData, "a file"); },
       [](WindowedInstall& w) {
         return Texts{"создание каталога: не удалось создать каталог " + w.localAppData + ": " +
                      systemMessage(ERROR_ALREADY_EXISTS)};
       },
       false,
       {ERROR_ALREADY_EXISTS}},
      {"cancel right after the start", [](WindowedInstall&) {},
       [](WindowedInstall&) { return Texts{"Установка отменена"}; }, true},
      {"payload file missing",
       [](WindowedInstall& w) { w.usePayload("payload_no_uninstaller.dll"); },
       [](WindowedInstall&) {
         return Texts{"чтение Uninstall.exe: в установщике нет файла Uninstall.exe: " +
                      systemMessage(ERROR_RESOURCE_NAME_NOT_FOUND)};
       },
       false,
       {ERROR_RESOURCE_NAME_NOT_FOUND}},
      {"temporary file not writable",
       [](WindowedInstall& w) { ASSERT_FALSE(createDirectories(w.installDir + "\\TREVALO.exe.tmp")); },
       [](WindowedInstall& w) {
         return Texts{"запись TREVALO.exe: не удалось создать файл " + w.installDir +
                      "\\TREVALO.exe.tmp: " + systemMessage(ERROR_ACCESS_DENIED)};
       },
       false,
       {ERROR_ACCESS_DENIED}},
      {"target held open",
       [&](WindowedInstall& w) {
         ASSERT_FALSE(createDirectories(w.installDir));
         writeBytes(w.installDir + "\\Uninstall.exe", "old");
         held.reset(CreateFileW(ptr(w.installDir + "\\Uninstall.exe").get(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr));
         ASSERT_TRUE(held.valid());
       },
       [](WindowedInstall&) {
         std::string text = "обновление Uninstall.exe: закройте TREVALO и повторите. ";
         return Texts{text + systemMessage(ERROR_ACCESS_DENIED), text + systemMessage(ERROR_SHARING_VIOLATION)};
       },
       false,
       {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}},
      {"target not readable back",
       [&](WindowedInstall& w) {
         ASSERT_FALSE(createDirectories(w.installDir));
         std::string other = w.localAppData + "\\second-name";
         writeBytes(other, "");
         ASSERT_TRUE(CreateHardLinkW(ptr(w.installDir + "\\TREVALO.exe.tmp").get(), ptr(other).get(), nullptr));
         held.reset(CreateFileW(ptr(other).get(), GENERIC_READ, FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
         ASSERT_TRUE(held.valid());
       },
       [](WindowedInstall&) { return Texts{"проверка файла TREVALO.exe не пройдена"}; }},
      {"shortcut script fails",
       [](WindowedInstall&) {
         setVariable("TREVALO_FAKE_POWERSHELL", "fail");
         setVariable("TREVALO_FAKE_MESSAGE", "Exception calling \"Save\"");
       },
       [](WindowedInstall&) {
         return Texts{"создание ярлыков: powershell.exe: exit status 1: Exception calling \"Save\""};
       }},
      {"third registry command fails",
       [](WindowedInstall& w) {
         w.useFakeReg();
         setVariable("TREVALO_FAKE_REG_FAIL", thirdValue.c_str());
       },
       [](WindowedInstall&) {
         return Texts{
             "регистрация приложения: reg.exe: exit status 1: ОШИБКА: отказано в доступе к разделу реестра.\r\n"};
       }},
      // What Windows PowerShell and reg.exe write on a Russian Windows: their
      // errors in code page 866, read back as the Russian they are.
      {"shortcut script fails in code page 866",
       [](WindowedInstall&) {
         setVariable("TREVALO_FAKE_POWERSHELL", "fail");
         setVariable("TREVALO_FAKE_MESSAGE", "New-Object : Отказано в доступе.\r\n");
         setVariable("TREVALO_FAKE_CODEPAGE", "866");
         setRunnerOutputCodePageForTesting(866);
       },
       [](WindowedInstall&) {
         return Texts{"создание ярлыков: powershell.exe: exit status 1: New-Object : Отказано в доступе.\r\n"};
       }},
      {"registry command fails in code page 866",
       [](WindowedInstall& w) {
         w.useFakeReg();
         setVariable("TREVALO_FAKE_REG_FAIL", thirdValue.c_str());
         setVariable("TREVALO_FAKE_CODEPAGE", "866");
         setRunnerOutputCodePageForTesting(866);
       },
       [](WindowedInstall&) {
         return Texts{
             "регистрация приложения: reg.exe: exit status 1: ОШИБКА: отказано в доступе к разделу реестра.\r\n"};
       }},
      {"executable too small", [](WindowedInstall& w) { w.usePayload("payload_short.dll"); },
       [](WindowedInstall&) { return Texts{"проверка установленного приложения не пройдена"}; }},
      // A desktop redirected to a OneDrive folder that is not there: the
      // script stops at Join-Path, and PowerShell's whole error reaches the
      // user.
      {"desktop folder missing",
       [](WindowedInstall&) {
         setVariable("TREVALO_FAKE_POWERSHELL", "no-desktop");
         setVariable("TREVALO_FAKE_CODEPAGE", "866");
         setRunnerOutputCodePageForTesting(866);
       },
       [](WindowedInstall&) {
         return Texts{
             "создание ярлыков: powershell.exe: exit status 1: Join-Path : Не удается привязать аргумент к параметру "
             "\"Path\", так как он является пустой строкой.\r\n"
             "    + CategoryInfo          : InvalidData: (:) [Join-Path], ParameterBindingValidationException\r\n"
             "    + FullyQualifiedErrorId : ParameterArgumentValidationErrorEmptyStringNotAllowed,"
             "Microsoft.PowerShell.Commands.JoinPathCommand\r\n"};
       }},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDirectory root;
    resetWorld();
    useLocalAppData(root.path + "\\Local");
    row.arrange(*this);
    ASSERT_FALSE(HasFatalFailure());
    installState = stateReady;
    startInstall();
    if (row.cancelAtOnce) requestCancel("Отмена установки…");
    ASSERT_TRUE(waitWhileWorking());
    held.reset();
    EXPECT_EQ(installState, stateFailed);
    EXPECT_EQ(installProgress, 0);
    Texts expected = row.expected(*this);
    EXPECT_NE(std::find(expected.begin(), expected.end(), errorText), expected.end())
        << errorText << "\nexpected: " << expected[0];
    if (!row.codes.empty()) {
      EXPECT_NE(std::find(row.codes.begin(), row.codes.end(), errorCode), row.codes.end())
          << "the window's state carries Windows code " << errorCode << ", expected " << row.codes[0];
    }
    std::string line = " " + errorText + (errorText.ends_with("\n") ? "" : "\n");
    EXPECT_TRUE(logText().ends_with(line));
  }
  // The Start menu shortcut the missing-desktop row saved before it failed.
  wchar_t programs[MAX_PATH];
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAMS, nullptr, 0, programs)))
    DeleteFileW((std::wstring(programs) + L"\\" + ptr(expectedShortcutName()).get()).c_str());
}

TEST_F(WindowedInstall, AnInstallRunsOnOneWorkerThreadBesideItsChildren) {
  // A cancel reaches a waiting child through the context's own event, not a
  // watcher thread per child: while an install runs, this process has its
  // worker and nothing else more. A first install makes what Wine and the
  // run-time make once and keep; the second is watched, its script step
  // held for a second and a half so that many looks fall inside a child.
  startInstall();
  ASSERT_TRUE(waitWhileWorking());
  ASSERT_EQ(installState, stateDone) << errorText;
  pumpUntil([] { return false; }, 300ms);
  setVariable("TREVALO_FAKE_POWERSHELL", "slow-start");
  setVariable("TREVALO_FAKE_DELAY_MS", "1500");
  int before = threadCount(), most = before, looks = 0;
  ASSERT_GT(before, 0);
  startInstall();
  ASSERT_TRUE(pumpUntil(
      [&] {
        most = std::max(most, threadCount());
        ++looks;
        return installState != stateWorking;
      },
      60s));
  EXPECT_EQ(installState, stateDone) << errorText;
  std::printf("threads: %d before the install, at most %d during it (%d looks)\n", before, most, looks);
  EXPECT_EQ(most, before + 1);
}

TEST_F(WindowedInstall, SlowPowerShellStartWithinTheScriptsLimitStillSucceeds) {
  // Eight seconds before PowerShell runs anything, as on its first start or
  // under an antivirus scan: the shipped 20 s limit leaves room for that.
  setVariable("TREVALO_FAKE_POWERSHELL", "slow-start");
  setVariable("TREVALO_FAKE_DELAY_MS", "8000");
  auto start = std::chrono::steady_clock::now();
  startInstall();
  ASSERT_TRUE(waitWhileWorking(60s));
  EXPECT_EQ(installState, stateDone) << errorText;
  EXPECT_GE(millisecondsSince(start), 8000);
  EXPECT_EQ(powershellArguments().size(), 8u);
  EXPECT_EQ(storedValue("Comments").data, expectedUninstallValue("Comments"));
}

// ---- launchApp ----

TEST_F(WindowedInstall, LaunchStartsTheInstalledProgramAndClosesTheWindow) {
  ASSERT_FALSE(createDirectories(installDir));
  ASSERT_TRUE(CopyFileW(ptr(testDirectory() + "\\programs\\runner_child.exe").get(),
                        ptr(installDir + "\\TREVALO.exe").get(), FALSE));
  std::string report = temp.path + "\\launch-report.txt";
  setVariable("TREVALO_CHILD_SCRIPT", ("report " + report).c_str());
  installState = stateDone;
  installProgress = 100;
  // The finished install's context: cancelling it now changes only the line.
  ContextWithCancel finished = withCancel(rootContext());
  finished.cancel();
  cancelInstall = finished.cancel;

  validate();
  launchApp();
  EXPECT_EQ(installState, stateWorking);
  EXPECT_EQ(statusText, "Запуск TREVALO…");
  EXPECT_EQ(installProgress, 100) << "the bar stays full during the launch";
  EXPECT_TRUE(repaintRequested());
  requestCancel("Отмена установки…");
  EXPECT_EQ(statusText, "Отмена установки…");

  ASSERT_TRUE(pumpUntil([&] { return !IsWindow(window); }, 20s));
  EXPECT_EQ(installState, stateWorking) << "the window closes; the state is not touched";
  ASSERT_TRUE(waitForFile(report, 10s));
  setVariable("TREVALO_CHILD_SCRIPT", nullptr);
  wchar_t directory[MAX_PATH];
  DWORD length = GetCurrentDirectoryW(MAX_PATH, directory);
  // Quoted because the path has blanks; no arguments; the null device for
  // every standard handle; our current directory.
  EXPECT_EQ(readSharedBytes(report),
            "\"" + installDir + "\\TREVALO.exe\"\nin=2 out=2 err=2\n" + fromUtf16(directory, length));
}

TEST_F(WindowedInstall, FailedLaunchIsShownAndRetryInstallsAgain) {
  installState = stateDone;
  launchApp();
  ASSERT_TRUE(waitWhileWorking(10s));
  EXPECT_EQ(installState, stateFailed);
  // Nothing at the path, not even its folder.
  std::string path = installDir + "\\TREVALO.exe";
  EXPECT_EQ(errorText, "Не удалось запустить: " + path + ": " + systemMessage(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(logText().ends_with(" " + errorText + "\n"));
  EXPECT_TRUE(IsWindow(window));

  startInstall();
  ASSERT_TRUE(waitWhileWorking());
  EXPECT_EQ(installState, stateDone) << errorText;
}

}  // namespace
