// Faults of the disk under a reinstall, with the real install sequence: a
// running TREVALO.exe, a read-only file, folders where files belong, a path
// too long for the file system and a full disk. Each must give its text,
// leave exactly what an interrupted install leaves, and a retry must
// succeed once the fault is gone.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "core/text.h"
#include "engine/install.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/system.h"
#include "tests/programs/program_support.h"
#include "tests/support/install_support.h"
#include "ui/install_state.h"

using namespace trevalo;

using namespace std::chrono_literals;
using Names = std::vector<std::string>;
using Texts = std::vector<std::string>;

namespace {

// The files an install writes, in its order, and the same by what they are.
const std::vector<std::string>& payloadNames = expectedFiles();
const std::string& application = expectedApplicationFile();
const std::string& uninstaller = expectedUninstallerFile();
const std::string& icon = expectedIconFile();

// "text" in double quotes. (Appended piece by piece: GCC 12 warns falsely,
// -Wrestrict, on "x" + string.)
std::string inQuotes(const std::string& text) {
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}

struct FileFaults : InstallWorld {
  ContextWithCancel context = withTimeout(rootContext(), 90s);
  UniqueHandle runningApp;

  void TearDown() override {
    stopApp();
    context.cancel();
    InstallWorld::TearDown();
  }

  std::string path(const std::string& name) { return installDir + "\\" + name; }
  static std::string oldContent(const std::string& name) { return "older " + name + " of an earlier install"; }

  void writeOldInstall() {
    ASSERT_FALSE(createDirectories(installDir));
    for (const std::string& name : payloadNames) writeBytes(path(name), oldContent(name));
  }

  std::string newContent(const std::string& name) { return fullPayloadBytes(name); }

  // TREVALO.exe started from the install directory, as a user would leave
  // it running; the test's child program stands in for it.
  void startAppFromInstallDir() {
    ASSERT_TRUE(
        CopyFileW(ptr(testDirectory() + "\\programs\\runner_child.exe").get(), ptr(path(application)).get(), FALSE));
    std::string line = inQuotes(path(application)) + " sleep 60000";
    auto wide = ptr(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(createProcessPastWineRefusals(ptr(path(application)).get(), wide.get(), FALSE, CREATE_NO_WINDOW,
                                              nullptr, nullptr, &startup, &info, application.c_str()));
    CloseHandle(info.hThread);
    runningApp.reset(info.hProcess);
  }

  void stopApp() {
    if (!runningApp.valid()) return;
    TerminateProcess(runningApp.get(), 0);
    WaitForSingleObject(runningApp.get(), 10000);
    runningApp.reset();
  }

  // What a step-2 failure leaves besides the files: progress 18 only, no
  // script run, no registry value.
  void expectStoppedInTheFileStep() {
    EXPECT_EQ(progressOf(takeEvents()), std::vector<int>{18});
    EXPECT_FALSE(exists(powershellLog)) << "the script ran after a failed file";
    EXPECT_FALSE(uninstallKeyExists());
  }

  // A complete install: the new files and nothing else in the directory,
  // and the uninstall entry naming the directory.
  void expectCompleteInstall() {
    EXPECT_EQ(listDirectory(installDir), expectedFilesSorted());
    for (const std::string& name : payloadNames) {
      EXPECT_EQ(readBytes(path(name)), newContent(name)) << name;
      DWORD attributes = GetFileAttributesW(ptr(path(name)).get());
      EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u) << name << " is read-only";
    }
    EXPECT_EQ(storedValue("InstallLocation").data, expectedUninstallValue("InstallLocation", installDir));
    EXPECT_EQ(storedValue("UninstallString").data, expectedUninstallValue("UninstallString", installDir));
  }
};

std::string replaceText(const std::string& name, DWORD code) {
  return "обновление " + name + ": закройте TREVALO и повторите. " + systemMessage(code);
}

struct FaultRow {
  std::string name;
  std::function<void(FileFaults&)> arrange;
  // The texts the user may see; where Windows and Wine word or number an
  // error differently, each of them.
  std::function<Texts(FileFaults&)> texts;
  std::function<void(FileFaults&)> leftBehind;
  std::function<void(FileFaults&)> removeFault;
};

TEST_F(FileFaults, EachFaultGivesItsTextKeepsTheOldFilesAndARetrySucceeds) {
  const FaultRow rows[] = {
      {application + " running from the install directory",
       [](FileFaults& f) {
         f.writeOldInstall();
         f.startAppFromInstallDir();
       },
       [](FileFaults&) { return Texts{replaceText(application, ERROR_ACCESS_DENIED)}; },
       [](FileFaults& f) {
         // The running program and the two files after it are untouched.
         EXPECT_EQ(readBytes(f.path(application)), readBytes(testDirectory() + "\\programs\\runner_child.exe"));
         EXPECT_EQ(readBytes(f.path(uninstaller)), FileFaults::oldContent(uninstaller));
         EXPECT_EQ(readBytes(f.path(icon)), FileFaults::oldContent(icon));
         EXPECT_EQ(listDirectory(f.installDir), expectedFilesSorted()) << "the temporary file is removed";
       },
       [](FileFaults& f) { f.stopApp(); }},

      {"a folder where " + uninstaller + " belongs",
       [](FileFaults& f) {
         f.writeOldInstall();
         ASSERT_TRUE(DeleteFileW(ptr(f.path(uninstaller)).get()));
         ASSERT_FALSE(createDirectories(f.path(uninstaller)));
         writeBytes(f.path(uninstaller + "\\keep.txt"), "someone's file");
       },
       [](FileFaults&) { return Texts{replaceText(uninstaller, ERROR_ACCESS_DENIED)}; },
       [](FileFaults& f) {
         EXPECT_EQ(readBytes(f.path(application)), f.newContent(application)) << "completed before the fault";
         EXPECT_EQ(readBytes(f.path(uninstaller + "\\keep.txt")), "someone's file");
         EXPECT_EQ(readBytes(f.path(icon)), FileFaults::oldContent(icon));
         EXPECT_EQ(listDirectory(f.installDir), expectedFilesSorted());
       },
       [](FileFaults& f) { removeTree(f.path(uninstaller)); }},

      {"a folder where " + icon + ".tmp belongs",
       [](FileFaults& f) {
         f.writeOldInstall();
         ASSERT_FALSE(createDirectories(f.path(icon + ".tmp")));
       },
       [](FileFaults& f) {
         return Texts{"запись " + icon + ": не удалось создать файл " + f.path(icon + ".tmp") + ": " +
                      systemMessage(ERROR_ACCESS_DENIED)};
       },
       [](FileFaults& f) {
         EXPECT_EQ(readBytes(f.path(application)), f.newContent(application));
         EXPECT_EQ(readBytes(f.path(uninstaller)), f.newContent(uninstaller));
         EXPECT_EQ(readBytes(f.path(icon)), FileFaults::oldContent(icon));
         EXPECT_TRUE(isDirectoryPath(f.path(icon + ".tmp")));
       },
       [](FileFaults& f) { removeTree(f.path(icon + ".tmp")); }},

      {"a file where the install directory belongs",
       [](FileFaults& f) {
         ASSERT_FALSE(createDirectories(f.localAppData));
         writeBytes(f.installDir, "a file named TREVALO");
       },
       [](FileFaults& f) {
         return Texts{"создание каталога: не удалось создать каталог " + f.installDir + ": " +
                      systemMessage(ERROR_ALREADY_EXISTS)};
       },
       [](FileFaults& f) {
         EXPECT_EQ(readBytes(f.installDir), "a file named TREVALO");
         EXPECT_TRUE(f.takeEvents().empty()) << "no progress before the directory exists";
         EXPECT_FALSE(exists(f.powershellLog));
         EXPECT_FALSE(f.uninstallKeyExists());
       },
       [](FileFaults& f) { ASSERT_TRUE(DeleteFileW(ptr(f.installDir).get())); }},

      {"a folder name past the file system's limit",
       [](FileFaults& f) { f.useLocalAppData(f.localAppData + "\\" + std::string(256, 'x')); },
       [](FileFaults& f) {
         // Windows says the name is too long; Wine, that it is not found.
         Texts texts;
         for (DWORD code : {ERROR_FILENAME_EXCED_RANGE, ERROR_INVALID_NAME, ERROR_PATH_NOT_FOUND, ERROR_FILE_NOT_FOUND})
           texts.push_back("создание каталога: не удалось создать каталог " + f.localAppData + ": " +
                           systemMessage(code));
         return texts;
       },
       [](FileFaults& f) {
         EXPECT_FALSE(exists(f.localAppData));
         EXPECT_TRUE(isDirectoryPath(f.localAppData.substr(0, f.localAppData.find_last_of('\\'))))
             << "the folders before it were made";
         EXPECT_TRUE(f.takeEvents().empty());
         EXPECT_FALSE(f.uninstallKeyExists());
       },
       [](FileFaults& f) {
         std::string parent = f.localAppData.substr(0, f.localAppData.find_last_of('\\'));
         f.useLocalAppData(parent + "\\" + std::string(100, 'x'));
       }},
  };

  for (const FaultRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDirectory root;
    resetWorld();
    useLocalAppData(root.path + "\\Local Мария");
    row.arrange(*this);
    ASSERT_FALSE(HasFatalFailure());
    MaybeError failed = install(context.context, true, postInstallProgress);
    ASSERT_TRUE(failed) << "the fault did not stop the install";
    Texts texts = row.texts(*this);
    EXPECT_NE(std::find(texts.begin(), texts.end(), failed->text), texts.end())
        << failed->text << "\nexpected: " << texts[0];
    std::printf("%-48s -> %s\n", row.name.c_str(), failed->text.c_str());
    row.leftBehind(*this);
    if (failed->text.starts_with("обновление") || failed->text.starts_with("запись")) expectStoppedInTheFileStep();

    row.removeFault(*this);
    takeEvents();
    MaybeError retry = installPastWineFaults(context.context, true);
    ASSERT_FALSE(retry) << "retry: " << retry->text;
    expectCompleteInstall();
    EXPECT_EQ(progressOf(takeEvents()), (std::vector<int>{18, 48, 74, 94}));
    stopApp();
  }
}

TEST_F(FileFaults, ReadOnlyTargetIsRefusedOnWindowsAndReplacedByWine) {
  // Windows refuses to replace a read-only file, and so does Wine 10
  // (Debian 13); Wine 8 (Debian 12) replaces it, root or not. CI runs both,
  // so each branch runs somewhere; only Wine may take the second. Either way
  // no file is left half-written and the retry installs everything.
  writeOldInstall();
  ASSERT_TRUE(SetFileAttributesW(ptr(path(icon)).get(), FILE_ATTRIBUTE_READONLY));
  MaybeError failed = installPastWineFaults(context.context, true);
  if (failed) {
    std::printf("read-only %s -> %s\n", icon.c_str(), failed->text.c_str());
    EXPECT_EQ(failed->text, replaceText(icon, ERROR_ACCESS_DENIED));
    EXPECT_EQ(readBytes(path(icon)), oldContent(icon));
    EXPECT_EQ(listDirectory(installDir), expectedFilesSorted());
    expectStoppedInTheFileStep();
    ASSERT_TRUE(SetFileAttributesW(ptr(path(icon)).get(), FILE_ATTRIBUTE_NORMAL));
    ASSERT_FALSE(install(context.context, true, postInstallProgress));
  } else {
    ASSERT_TRUE(runningUnderWine()) << "Windows replaced a read-only file";
    std::printf("read-only %s -> replaced (this Wine does not refuse it; Windows and Wine 10 do)\n", icon.c_str());
  }
  expectCompleteInstall();
}

TEST_F(FileFaults, FullDiskKeepsTheOldFilesAndTheRetrySucceedsOnceThereIsRoom) {
  // A small tmpfs that tests/faults/small_drive.sh maps as a drive letter.
  wchar_t value[16];
  DWORD length = GetEnvironmentVariableW(L"TREVALO_SMALL_DRIVE", value, 16);
  if (length == 0 || length >= 16) GTEST_SKIP() << "no small drive: run through tests/faults/small_drive.sh, as root";
  std::string drive = fromUtf16(value, length);
  for (const std::string& name : listDirectory(drive + "\\")) removeTree(drive + "\\" + name);
  for (const std::string& name : listDirectory(drive + "\\")) DeleteFileW(ptr(drive + "\\" + name).get());
  ASSERT_EQ(listDirectory(drive + "\\"), Names{});

  useLocalAppData(drive + "\\Local");
  writeOldInstall();
  ASSERT_FALSE(HasFatalFailure());
  // Ballast leaves half of what the new TREVALO.exe needs.
  ULARGE_INTEGER available{}, total{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(ptr(drive + "\\").get(), &available, &total, nullptr));
  std::size_t needed = newContent(application).size();
  ASSERT_GT(available.QuadPart, needed / 2);
  std::string ballast = drive + "\\ballast";
  writeBytes(ballast, std::string(static_cast<std::size_t>(available.QuadPart) - needed / 2, 'b'));
  ASSERT_TRUE(GetDiskFreeSpaceExW(ptr(drive + "\\").get(), &available, &total, nullptr));

  MaybeError failed = install(context.context, true, postInstallProgress);
  ASSERT_TRUE(failed);
  std::string temporary = path(application + ".tmp");
  EXPECT_EQ(failed->text, "запись " + application + ": не удалось записать файл " + temporary + ": " +
                              systemMessage(ERROR_DISK_FULL));
  // The old files stay; the temporary file stays as far as it was written.
  for (const std::string& name : payloadNames) EXPECT_EQ(readBytes(path(name)), oldContent(name)) << name;
  std::string written = readBytes(temporary);
  EXPECT_LT(written.size(), needed);
  EXPECT_EQ(written, newContent(application).substr(0, written.size())) << "the start of the new file";
  expectStoppedInTheFileStep();
  std::printf("full disk: %llu of %llu bytes free for a %zu-byte file; %zu bytes written before -> %s\n",
              static_cast<unsigned long long>(available.QuadPart), static_cast<unsigned long long>(total.QuadPart),
              needed, written.size(), failed->text.c_str());

  // Room again: the retry replaces everything and its own leftover.
  ASSERT_TRUE(DeleteFileW(ptr(ballast).get()));
  takeEvents();
  MaybeError retry = installPastWineFaults(context.context, true);
  ASSERT_FALSE(retry) << retry->text;
  expectCompleteInstall();
  removeTree(drive + "\\Local");
}

}  // namespace
