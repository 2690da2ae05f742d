// The install sequence run directly on the test's thread, with real files,
// the stand-in powershell.exe and Wine's reg.exe.
#include "engine/install.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "core/text.h"
#include "engine/payload_prefetch.h"
#include "engine/process_runner.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/system.h"
#include "platform/thread.h"
#include "tests/support/install_support.h"
#include "ui/install_state.h"

using namespace trevalo;

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

namespace {

// The install's files by what they are, and its folder's name.
const std::string& application = expectedApplicationFile();
const std::string& uninstaller = expectedUninstallerFile();
const std::string& icon = expectedIconFile();
const std::string& folder = expectedFolderName();

Names sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The limits as the program ships them, read during start-up, before any
// test can shorten them (they are constant-initialised, so already set).
const std::chrono::nanoseconds shippedLimits[] = {
    currentLimit(setInstallTimeLimitForTesting), currentLimit(setShortcutStepLimitForTesting),
    currentLimit(setRegistryStepLimitForTesting), currentLimit(setRunnerGracePeriodForTesting)};

// The file the read-back hook changes, and how.
std::string changedFile;
void flipLastByte(const std::string& target) {
  if (!target.ends_with("\\" + changedFile)) return;
  std::string bytes = readBytes(target);
  if (bytes.empty()) return;
  bytes.back() = static_cast<char>(bytes.back() + 1);
  writeBytes(target, bytes);
}

// The hook set for one test and always cleared again.
struct HookScope {
  HookScope() { setAfterReplaceHookForTesting(flipLastByte); }
  ~HookScope() { setAfterReplaceHookForTesting(nullptr); }
};

struct Install : InstallWorld {
  // A context that runs for the whole test unless a test ends it.
  ContextWithCancel context = withTimeout(rootContext(), 90s);
  void TearDown() override {
    context.cancel();
    resetPayloadPrefetchForTesting();  // before its module goes
    InstallWorld::TearDown();
  }

  void expectPayloadInstalled(const char* executableFixture = "TREVALO-1048576.exe") {
    EXPECT_EQ(readBytes(installDir + "\\" + application), fixture(executableFixture));
    EXPECT_EQ(readBytes(installDir + "\\" + uninstaller), fullPayloadBytes(uninstaller));
    EXPECT_EQ(readBytes(installDir + "\\" + icon), fullPayloadBytes(icon));
  }

  void expectUninstallEntry() {
    for (const auto& [name, data] : expectedUninstallValues(installDir)) {
      StoredValue stored = storedValue(name.c_str());
      EXPECT_TRUE(stored.present) << name;
      EXPECT_EQ(stored.type, static_cast<DWORD>(REG_SZ)) << name;
      EXPECT_EQ(stored.data, data) << name;
    }
  }
};

const Names allFiles = expectedFilesSorted();
// The uninstall entry's third value, on which the stand-in reg.exe is told
// to fail or hang.
const std::string thirdValue = expectedUninstallValues("")[2].name;

TEST(InstallLimits, ShippedValues) {
  EXPECT_EQ(shippedLimits[0], 90s) << "the whole install";
  EXPECT_EQ(shippedLimits[1], 20s) << "the shortcut script";
  EXPECT_EQ(shippedLimits[2], 8s) << "each reg.exe command";
  EXPECT_EQ(shippedLimits[3], 2s) << "the runner's grace period";
}

TEST_F(Install, FreshInstallDeploysFilesShortcutsAndUninstallEntry) {
  ASSERT_FALSE(exists(localAppData));
  MaybeError failed = installPastWineFaults(context.context, true);
  ASSERT_FALSE(failed) << failed->text;

  expectPayloadInstalled();
  EXPECT_EQ(listDirectory(installDir), allFiles) << "no temporary file is left";
  std::uint64_t size = 0;
  EXPECT_FALSE(fileSize(installDir + "\\" + application, size));
  EXPECT_EQ(size, 1048576u) << "the smallest size that passes the final check";

  // The path holds a single quote, which stands doubled in the script.
  std::string scriptDir = temp.path + "\\Local Мария O''Brien\\" + folder;
  std::string quotedDir = "'" + scriptDir + "'";
  std::string quotedExecutable = "'" + scriptDir + "\\" + application + "'";
  std::string quotedIcon = "'" + scriptDir + "\\" + icon + "'";
  std::vector<std::string> arguments = powershellArguments();
  ASSERT_EQ(arguments.size(), 8u);
  EXPECT_EQ(arguments, (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden",
                                                 "-ExecutionPolicy", "Bypass", "-Command",
                                                 expectedScript(quotedExecutable, quotedDir, quotedIcon, true)}));
  EXPECT_TRUE(arguments[7].ends_with(";$d.Save();"));
  // Found along PATH and started by its full path.
  std::string standIn = testDirectory() + "\\stand-ins\\powershell\\powershell.exe";
  EXPECT_TRUE(powershellCommandLine().starts_with(standIn + " -NoProfile -NonInteractive")) << powershellCommandLine();

  expectUninstallEntry();

  std::vector<installEvent> events = takeEvents();
  EXPECT_EQ(progressOf(events), (std::vector<int>{18, 48, 74, 94}));
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].status, "Копирование файлов…");
  EXPECT_EQ(events[1].status, "Создание ярлыков…");
  EXPECT_EQ(events[2].status, "Регистрация приложения…");
  EXPECT_EQ(events[3].status, "Завершение установки…");
}

// The payload decoded ahead, as the installer starts it with its window:
// the same files installed; a second attempt, which finds them taken,
// decodes them itself and installs them again.
TEST_F(Install, PayloadDecodedAheadInstallsTheSameFilesAndAgain) {
  ASSERT_FALSE(startPayloadPrefetch());
  MaybeError failed = installPastWineFaults(context.context, false);
  ASSERT_FALSE(failed) << failed->text;
  expectPayloadInstalled();
  for (const std::string& name : allFiles) writeBytes(installDir + "\\" + name, "old");
  failed = installPastWineFaults(context.context, false);
  ASSERT_FALSE(failed) << failed->text;
  expectPayloadInstalled();
  EXPECT_EQ(listDirectory(installDir), allFiles);
}

TEST_F(Install, TypographicQuoteIsDoubledAndDesktopOffLeavesOnlyTheStartMenu) {
  useLocalAppData(temp.path + "\\O’Brien");
  MaybeError failed = installPastWineFaults(context.context, false);
  ASSERT_FALSE(failed) << failed->text;
  std::vector<std::string> arguments = powershellArguments();
  ASSERT_EQ(arguments.size(), 8u);
  std::string scriptDir = temp.path + "\\O’’Brien\\" + folder;
  EXPECT_EQ(arguments[7], expectedScript("'" + scriptDir + "\\" + application + "'", "'" + scriptDir + "'",
                                         "'" + scriptDir + "\\" + icon + "'", false));
  EXPECT_TRUE(arguments[7].ends_with(";$s.Save();"));
  expectUninstallEntry();
}

TEST_F(Install, ReinstallReplacesEarlierFilesAndValues) {
  ASSERT_FALSE(createDirectories(installDir));
  for (const std::string& name : allFiles) writeBytes(installDir + "\\" + name, "old " + name);
  writeBytes(installDir + "\\" + application + ".tmp", std::string(5000000, 'T'));  // left by an earlier attempt
  ASSERT_EQ(
      RegSetKeyValueW(HKEY_CURRENT_USER, ptr(expectedUninstallSubkey()).get(), L"DisplayVersion", REG_SZ, L"0.9", 8),
      ERROR_SUCCESS);
  MaybeError failed = installPastWineFaults(context.context, true);
  ASSERT_FALSE(failed) << failed->text;
  expectPayloadInstalled();
  EXPECT_EQ(listDirectory(installDir), allFiles);
  expectUninstallEntry();
}

TEST_F(Install, MissingOrBlankLocalAppDataCreatesNothing) {
  TempDirectory workDir;
  CurrentDirectoryScope inWorkDir(workDir.path);
  ASSERT_TRUE(inWorkDir.ok());
  const char* values[] = {nullptr, "", "   ", "\t \xE3\x80\x80"};  // the last ends in U+3000
  for (const char* value : values) {
    setVariable("LOCALAPPDATA", value);
    MaybeError failed = install(context.context, true, postInstallProgress);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text, "Windows не вернула каталог LocalAppData");
    EXPECT_TRUE(takeEvents().empty()) << "no progress is posted";
  }
  EXPECT_EQ(listDirectory(workDir.path), Names{});
  EXPECT_FALSE(exists(powershellLog));
}

TEST_F(Install, TrailingBlankStaysPartOfTheDirectory) {
  std::string blank = temp.path + "\\Local ";
  useLocalAppData(blank);
  const std::string dir = blank + "\\" + folder;
  EXPECT_EQ(installDirectory(), dir);
  // Windows drops a trailing blank only from the last element of a path,
  // so "Local " inside a path names a folder that does not exist...
  MaybeError failed = install(context.context, false, postInstallProgress);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text,
            "создание каталога: не удалось создать каталог " + dir + ": " + systemMessage(ERROR_PATH_NOT_FOUND));
  // ...until one with exactly that name is there.
  ASSERT_TRUE(CreateDirectoryW(ptr("\\\\?\\" + blank).get(), nullptr));
  takeEvents();
  failed = installPastWineFaults(context.context, false);
  ASSERT_FALSE(failed) << failed->text;
  EXPECT_EQ(storedValue("InstallLocation").data, expectedUninstallValue("InstallLocation", dir));
  EXPECT_EQ(listDirectory("\\\\?\\" + dir), allFiles);
}

TEST_F(Install, CancelBeforeTheFirstFileLeavesTheEmptyDirectory) {
  context.cancel();
  MaybeError failed = install(context.context, true, postInstallProgress);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "Установка отменена");
  EXPECT_TRUE(isDirectoryPath(installDir)) << "step 1 does not test the context";
  EXPECT_EQ(listDirectory(installDir), Names{});
  EXPECT_EQ(progressOf(takeEvents()), std::vector<int>{18});
}

// The prefetch held where its decoding ends stands for a payload that takes
// as long to decode as a test wants: here, until the test lets it go.
HANDLE decodeRelease = nullptr;
void holdDecode() { WaitForSingleObject(decodeRelease, INFINITE); }

struct HeldDecode {
  UniqueHandle release{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  HeldDecode() {
    decodeRelease = release.get();
    setPrefetchDecodedHookForTesting(holdDecode);
  }
  ~HeldDecode() {
    SetEvent(release.get());
    resetPayloadPrefetchForTesting();
    setPrefetchDecodedHookForTesting(nullptr);
  }
};

// A cancel, or the deadline, that comes while the payload is still being
// decoded ends the install then, with the text of a cancel before a file,
// and not once the decoding is done: the decoding here has no end of its own.
TEST_F(Install, CancelOrDeadlineDuringTheDecodingEndsTheInstallAtOnce) {
  for (bool deadline : {false, true}) {
    SCOPED_TRACE(deadline ? "the deadline" : "a cancel");
    HeldDecode held;
    ASSERT_FALSE(startPayloadPrefetch());
    constexpr auto limit = 400ms;
    ContextWithCancel run = deadline ? withTimeout(rootContext(), limit) : withCancel(rootContext());
    Clock::time_point started = Clock::now();
    struct Outcome {
      MaybeError failed;
      Clock::time_point end;
      UniqueHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    } outcome;
    ASSERT_FALSE(startThread([&outcome, &run] {
      outcome.failed = install(run.context, false, postInstallProgress);
      outcome.end = Clock::now();
      SetEvent(outcome.done.get());
    }));
    Sleep(static_cast<DWORD>(limit.count()));
    Clock::time_point ended = deadline ? started + limit : Clock::now();
    if (!deadline) run.cancel();
    if (WaitForSingleObject(outcome.done.get(), 10000) != WAIT_OBJECT_0) {
      SetEvent(held.release.get());  // so the install can end at all
      WaitForSingleObject(outcome.done.get(), INFINITE);
      ADD_FAILURE() << "the install waited for the decoding to end";
    }
    run.cancel();
    ASSERT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.failed->text, "Установка отменена");
    EXPECT_EQ(listDirectory(installDir), Names{}) << "no payload file is written";
    EXPECT_EQ(progressOf(takeEvents()), std::vector<int>{18});
    std::printf(
        "install ended %lld ms after %s, during the decoding\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(outcome.end - ended).count()),
        deadline ? "its deadline" : "the cancel");
  }
}

TEST_F(Install, DirectoryThatCannotBeCreated) {
  ASSERT_FALSE(createDirectories(temp.path));
  writeBytes(localAppData, "a file where the folder should be");
  MaybeError failed = install(context.context, true, postInstallProgress);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "создание каталога: не удалось создать каталог " + localAppData + ": " +
                              systemMessage(ERROR_ALREADY_EXISTS));
  ASSERT_TRUE(failed->cause);
  EXPECT_EQ(failed->cause->text, failed->text.substr(std::string("создание каталога: ").size()));
  EXPECT_TRUE(takeEvents().empty());
}

TEST_F(Install, MissingPayloadFileStopsAfterTheFilesBeforeIt) {
  usePayload("payload_no_uninstaller.dll");
  MaybeError failed = install(context.context, true, postInstallProgress);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "чтение " + uninstaller + ": в установщике нет файла " + uninstaller + ": " +
                              systemMessage(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(listDirectory(installDir), Names{application});
  EXPECT_EQ(progressOf(takeEvents()), std::vector<int>{18});
}

// A damaged download: the application's bytes do not decode, or decode to
// other bytes than the build recorded. Nothing of the file is written, and
// an earlier install's file stays as it was.
TEST_F(Install, DamagedPayloadWritesNothingOfTheFile) {
  const struct {
    const char* module;
    const char* what;
  } cases[] = {
      {"payload_flipped.dll", "сжатые данные не читаются"},
      {"payload_cut.dll", "сжатые данные не читаются"},
      {"payload_wrong_digest.dll", "контрольная сумма не совпадает"},
  };
  // Decoded by the install as it goes, and ahead of it, as the installer does.
  for (bool ahead : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.module);
      SCOPED_TRACE(ahead ? "decoded ahead" : "decoded by the install");
      ASSERT_FALSE(createDirectories(installDir));
      writeBytes(installDir + "\\" + application, "an earlier install");
      resetPayloadPrefetchForTesting();
      usePayload(c.module);
      if (ahead) {
        ASSERT_FALSE(startPayloadPrefetch());
      }
      MaybeError failed = install(context.context, true, postInstallProgress);
      ASSERT_TRUE(failed);
      std::string cause = std::string("данные установщика повреждены (") + c.what + "), скачайте установщик заново";
      EXPECT_EQ(failed->text, "чтение " + application + ": " + cause);
      ASSERT_TRUE(failed->cause);
      EXPECT_EQ(failed->cause->text, cause);
      EXPECT_EQ(listDirectory(installDir), Names{application});
      EXPECT_EQ(readBytes(installDir + "\\" + application), "an earlier install");
      EXPECT_EQ(progressOf(takeEvents()), std::vector<int>{18});
      ASSERT_FALSE(removeFile(installDir + "\\" + application));
    }
  }
}

TEST_F(Install, TemporaryFileThatCannotBeWritten) {
  std::string temporary = installDir + "\\" + uninstaller + ".tmp";
  ASSERT_FALSE(createDirectories(temporary));  // a folder in its place
  MaybeError failed = install(context.context, true, postInstallProgress);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "запись " + uninstaller + ": не удалось создать файл " + temporary + ": " +
                              systemMessage(ERROR_ACCESS_DENIED));
  EXPECT_EQ(listDirectory(installDir), sorted({application, uninstaller + ".tmp"}));
  EXPECT_EQ(progressOf(takeEvents()), std::vector<int>{18});
}

TEST_F(Install, TargetHeldOpenIsNotReplaced) {
  // A running TREVALO.exe: the old files stay exactly as they were.
  ASSERT_FALSE(createDirectories(installDir));
  for (const std::string& name : allFiles) writeBytes(installDir + "\\" + name, "old " + name);
  UniqueHandle running(CreateFileW(ptr(installDir + "\\" + application).get(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(running.valid());
  MaybeError failed = install(context.context, true, postInstallProgress);
  running.reset();
  ASSERT_TRUE(failed);
  const std::string prefix = "обновление " + application + ": закройте TREVALO и повторите. ";
  EXPECT_TRUE(failed->text == prefix + systemMessage(ERROR_ACCESS_DENIED) ||
              failed->text == prefix + systemMessage(ERROR_SHARING_VIOLATION))
      << failed->text;
  EXPECT_FALSE(failed->cause) << "%v quotes the message without wrapping";
  EXPECT_EQ(listDirectory(installDir), allFiles) << "the temporary file is removed";
  for (const std::string& name : allFiles) EXPECT_EQ(readBytes(installDir + "\\" + name), "old " + name);
  EXPECT_EQ(progressOf(takeEvents()), std::vector<int>{18});
}

TEST_F(Install, TargetThatCannotBeReadBack) {
  // Another program holds the icon's data (reached through a second name of
  // the same file) and lets nobody read it: the write and the replace go
  // through, the read-back does not.
  ASSERT_FALSE(createDirectories(installDir));
  std::string other = temp.path + "\\other-name-of-the-icon";
  writeBytes(other, "");
  ASSERT_TRUE(CreateHardLinkW(ptr(installDir + "\\" + icon + ".tmp").get(), ptr(other).get(), nullptr));
  UniqueHandle holder(CreateFileW(ptr(other).get(), GENERIC_READ, FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.valid());
  MaybeError failed = install(context.context, true, postInstallProgress);
  holder.reset();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "проверка файла " + icon + " не пройдена");
  EXPECT_EQ(listDirectory(installDir), allFiles) << "the replaced target stays";
  EXPECT_EQ(readBytes(installDir + "\\" + icon), fullPayloadBytes(icon));
  EXPECT_EQ(progressOf(takeEvents()), std::vector<int>{18});
  EXPECT_FALSE(exists(powershellLog));
}

TEST_F(Install, TargetThatDiffersFromThePayloadFailsTheReadBack) {
  // The replace went through, then one byte of the target changed: only the
  // digest comparison of the target's bytes can tell.
  // Each file in turn: it and the files written before it stay.
  const Names& files = expectedFiles();
  HookScope hook;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& name = files[i];
    SCOPED_TRACE(name);
    resetWorld();
    useLocalAppData(temp.path + "\\before " + name);
    changedFile = name;
    MaybeError failed = install(context.context, true, postInstallProgress);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text, "проверка файла " + name + " не пройдена");
    EXPECT_EQ(listDirectory(installDir), sorted(Names(files.begin(), files.begin() + i + 1)))
        << "the replaced target stays, no temporary file";
    std::string expected = fullPayloadBytes(name);
    expected.back() = static_cast<char>(expected.back() + 1);
    EXPECT_EQ(readBytes(installDir + "\\" + name), expected);
    EXPECT_EQ(progressOf(takeEvents()), std::vector<int>{18});
    EXPECT_FALSE(exists(powershellLog));
  }
  // The hook itself changes nothing else: with no file chosen the install passes.
  resetWorld();
  useLocalAppData(temp.path + "\\unchanged");
  changedFile.clear();
  MaybeError failed = installPastWineFaults(context.context, true);
  EXPECT_FALSE(failed) << failed->text;
}

TEST_F(Install, HangingChildEndsAtItsStepLimit) {
  // Only the step under test is short; the other keeps its shipped limit, so
  // a step that took the wrong limit (or a fixed one) shows as a long run.
  struct Case {
    const char* what;
    LimitSetter limit;
    std::string expected;
    std::vector<int> progress;
  };
  const Case cases[] = {
      {"shortcut script",
       setShortcutStepLimitForTesting,
       "создание ярлыков: powershell.exe: превышено время ожидания",
       {18, 48}},
      {"reg.exe",
       setRegistryStepLimitForTesting,
       "регистрация приложения: reg.exe: превышено время ожидания",
       {18, 48, 74}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetWorld();
    if (c.limit == setShortcutStepLimitForTesting) {
      setVariable("TREVALO_FAKE_POWERSHELL", "hang");
    } else {
      useFakeReg();
      setVariable("TREVALO_FAKE_REG_HANG", thirdValue.c_str());
    }
    LimitScope shortened(c.limit, 1s);
    std::chrono::steady_clock::time_point start;
    MaybeError failed = installPastWineRefusals(context.context, true, start);
    long long elapsed = millisecondsSince(start);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text, c.expected);
    EXPECT_GE(elapsed, 1000);
    EXPECT_LT(elapsed, 7500) << "the next larger limit is the registry's 8 s";
    EXPECT_EQ(progressOf(takeEvents()), c.progress);
    EXPECT_FALSE(storedValue(thirdValue.c_str()).present);
  }
}

TEST_F(Install, FailedShortcutScriptWritesNoRegistryValue) {
  setVariable("TREVALO_FAKE_POWERSHELL", "fail");
  setVariable("TREVALO_FAKE_MESSAGE", "New-Object : Не удалось создать COM-объект.\r\n");
  MaybeError failed = installPastWineFaults(context.context, true);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text,
            "создание ярлыков: powershell.exe: exit status 1: New-Object : Не удалось создать COM-объект.\r\n");
  expectPayloadInstalled();
  EXPECT_FALSE(uninstallKeyExists());
  EXPECT_EQ(progressOf(takeEvents()), (std::vector<int>{18, 48}));
}

// On a managed Windows whose application-control policy enforces script
// rules, PowerShell runs the script in Constrained Language Mode and refuses
// the WScript.Shell object before any shortcut exists. The user's page and
// setup.log then carry PowerShell's own reason, in Russian, with the
// language mode named and the error id an administrator can look up.
TEST_F(Install, ConstrainedLanguageModeKeepsPowerShellsReason) {
  setVariable("TREVALO_FAKE_POWERSHELL", "constrained");
  setVariable("TREVALO_FAKE_CODEPAGE", "866");
  setRunnerOutputCodePageForTesting(866);
  MaybeError failed = installPastWineFaults(context.context, true);
  ASSERT_TRUE(failed);
  const std::string head =
      "создание ярлыков: powershell.exe: exit status 1: New-Object : Не удается создать тип. В этом языковом режиме "
      "поддерживаются только основные типы.\r\nстрока:1 знак:35\r\n";
  EXPECT_EQ(failed->text.substr(0, head.size()), head);
  EXPECT_NE(failed->text.find("PermissionDenied: (:) [New-Object], PSNotSupportedException"), std::string::npos)
      << failed->text;
  expectPayloadInstalled();
  EXPECT_FALSE(uninstallKeyExists());
  EXPECT_EQ(progressOf(takeEvents()), (std::vector<int>{18, 48}));
}

TEST_F(Install, ThirdRegistryCommandFails) {
  useFakeReg();
  setVariable("TREVALO_FAKE_REG_FAIL", thirdValue.c_str());
  MaybeError failed = installPastWineFaults(context.context, true);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text,
            "регистрация приложения: reg.exe: exit status 1: ОШИБКА: отказано в доступе к разделу реестра.\r\n");
  // The two before it are written, it and the four after it are not.
  const std::vector<ExpectedValue> values = expectedUninstallValues(installDir);
  for (std::size_t i = 0; i < values.size(); ++i) {
    StoredValue stored = storedValue(values[i].name.c_str());
    if (i < 2) {
      EXPECT_EQ(stored.data, values[i].data) << values[i].name;
    } else {
      EXPECT_FALSE(stored.present) << values[i].name;
    }
  }
  EXPECT_EQ(progressOf(takeEvents()), (std::vector<int>{18, 48, 74}));
}

TEST_F(Install, DeadlineDuringTheRegistryCommands) {
  useFakeReg();
  setVariable("TREVALO_FAKE_REG_HANG", thirdValue.c_str());
  ContextWithCancel shortLived = withTimeout(rootContext(), 3s);
  auto start = std::chrono::steady_clock::now();
  MaybeError failed = install(shortLived.context, true, postInstallProgress);
  long long elapsed = millisecondsSince(start);
  shortLived.cancel();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "регистрация приложения: Установка отменена или истекло время ожидания");
  EXPECT_GE(elapsed, 2900);
  // Without the context's end the hanging command would run to its 8 s limit.
  EXPECT_LT(elapsed, 7500);
  EXPECT_TRUE(storedValue(expectedUninstallValues(installDir)[1].name.c_str()).present);
  EXPECT_FALSE(storedValue(thirdValue.c_str()).present);
  EXPECT_EQ(progressOf(takeEvents()), (std::vector<int>{18, 48, 74}));
}

TEST_F(Install, ExecutableOneByteShortFailsTheFinalCheck) {
  usePayload("payload_short.dll");
  MaybeError failed = installPastWineFaults(context.context, true);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "проверка установленного приложения не пройдена");
  expectPayloadInstalled("TREVALO-1048575.exe");
  expectUninstallEntry();
  EXPECT_EQ(progressOf(takeEvents()), (std::vector<int>{18, 48, 74, 94}));
}

}  // namespace
