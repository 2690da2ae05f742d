// The demo Uninstall.exe, run for real under Wine against an installation
// laid out the way the installer lays it out: files in a LOCALAPPDATA-like
// folder, TREVALO.lnk in the user's Programs and desktop folders, the
// uninstall entry in HKCU. Afterwards nothing of TREVALO may remain and
// nothing else may have changed; while TREVALO.exe runs it removes nothing.
//
// Shares the user's shell folders and registry with every other test in the
// Wine prefix, so CTest runs it alone (RUN_SERIAL).
#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include <cstdio>
#include <set>
#include <string>

#include "core/command_line.h"
#include "core/path.h"
#include "core/text.h"
#include "demo/uninstall_args.h"
#include "platform/system.h"
#include "tests/support/fake_profile.h"
#include "tests/support/process_harness.h"
#include "tests/support/profile_snapshot.h"
#include "tests/wine/wine_faults.h"

using namespace trevalo;

namespace {

const std::string caption = "Удаление TREVALO";

TEST(Uninstall, RemovesEverythingTheInstallerMadeAndNothingElse) {
  struct Case {
    const char* name;
    bool desktopShortcut;
  };
  for (const Case& c : {Case{"with desktop shortcut", true}, Case{"Start menu only", false}}) {
    SCOPED_TRACE(c.name);
    Profile p;
    p.installAll(c.desktopShortcut);
    std::set<std::string> before = p.snapshot();
    ASSERT_TRUE(before.count("programs TREVALO.lnk"));
    ASSERT_TRUE(before.count("registry TREVALO\\"));
    EXPECT_EQ(uninstallSilently(p), exitRemoved);
    std::set<std::string> after = p.snapshot();
    EXPECT_EQ(after, without(before, p.ours)) << describeChange(without(before, p.ours), after);
    EXPECT_EQ(GetFileAttributesW(ptr(p.installDir).get()), INVALID_FILE_ATTRIBUTES);
  }
}

TEST(Uninstall, KeepsTheFolderWithFilesTheUserPutThere) {
  Profile p;
  p.installAll();
  ASSERT_TRUE(writeFile(joinPath({p.installDir, "мои заметки.txt"}), "моё"));
  ASSERT_TRUE(CreateDirectoryW(ptr(joinPath({p.installDir, "сохранения"})).get(), nullptr));
  std::set<std::string> before = p.snapshot();
  EXPECT_EQ(uninstallSilently(p), exitRemoved);
  std::set<std::string> expected = without(before, p.ours);
  expected.insert("file " + p.relative(p.installDir) + "\\");  // the folder stays for the user's files
  std::set<std::string> after = p.snapshot();
  EXPECT_EQ(after, expected) << describeChange(expected, after);
}

TEST(Uninstall, LeavesShortcutsAndEntriesOfOtherInstallations) {
  Profile p;
  p.installFolder();
  p.installFile("TREVALO.exe", demoApp());
  p.installFile("Uninstall.exe", demoUninstaller());
  p.installFile("TREVALO.ico", demoIcon());
  p.addShortcut(p.programs, "programs", p.installDir);
  // Another TREVALO elsewhere owns the desktop shortcut and the entry.
  std::string elsewhere = "C:\\Other Place\\TREVALO";
  p.addShortcut(p.desktop, "desktop", elsewhere);
  p.addEntry(elsewhere);
  std::set<std::string> before = p.snapshot();
  EXPECT_EQ(uninstallSilently(p), exitRemoved);
  std::set<std::string> after = p.snapshot();
  EXPECT_EQ(after, without(before, p.ours)) << describeChange(without(before, p.ours), after);
  EXPECT_TRUE(after.count("desktop TREVALO.lnk"));
  EXPECT_TRUE(after.count("registry TREVALO\\InstallLocation=1:" + elsewhere));
}

TEST(Uninstall, RemovesWhatAPartialInstallLeft) {
  // A failed install: no icon, no shortcuts or entry yet, a temporary file
  // left from an interrupted copy.
  Profile p;
  p.installFolder();
  p.installFile("TREVALO.exe", demoApp());
  p.installFile("Uninstall.exe", demoUninstaller());
  p.installFile("TREVALO.ico.tmp", "", "half an icon");
  p.installFile("setup.log", "", "log");
  std::set<std::string> before = p.snapshot();
  EXPECT_EQ(uninstallSilently(p), exitRemoved);
  std::set<std::string> after = p.snapshot();
  EXPECT_EQ(after, without(before, p.ours)) << describeChange(without(before, p.ours), after);
}

TEST(Uninstall, RemovesNothingWhenTrevaloExeCannotGo) {
  // TREVALO.exe goes first; when it cannot, nothing else is touched, so the
  // user is not left with an application whose shortcuts and entry are gone.
  Profile p;
  p.installAll();
  std::string app = joinPath({p.installDir, "TREVALO.exe"});
  ASSERT_TRUE(SetFileAttributesW(ptr(app).get(), FILE_ATTRIBUTE_READONLY));
  std::set<std::string> before = p.snapshot();
  EXPECT_EQ(uninstallSilently(p), exitIncomplete);
  std::set<std::string> after = p.snapshot();
  EXPECT_EQ(after, before) << describeChange(before, after);
}

TEST(Uninstall, RefusesWhileTrevaloRunsAndRemovesNothing) {
  Profile p;
  p.installAll();
  std::string copy = joinPath({p.temp, "copy-of-uninstaller.exe"});
  enum Way { silent, interactive, temporaryCopy };
  for (Way way : {silent, interactive, temporaryCopy}) {
    SCOPED_TRACE(way);
    RunningTrevalo app(p);
    ASSERT_NE(app.window, nullptr);
    std::set<std::string> before = p.snapshot();
    long code = -1;
    if (way == silent) {
      code = waitExit(p.start("/S"));
    } else if (way == interactive) {
      Child child = p.start("");
      HWND box = findMessageBox(caption);
      ASSERT_NE(box, nullptr) << "no message box";
      EXPECT_EQ(messageBoxText(box),
                "TREVALO сейчас запущен. Закройте TREVALO и запустите удаление снова.\n\nНичего не удалено.");
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      code = waitExit(child);
    } else {
      // The copy's own check, for a start of TREVALO after the original's.
      ASSERT_TRUE(copyFile(p.uninstaller(), copy));
      before = p.snapshot();
      Child child = p.start("/continue " + inQuotes(p.installDir) + " 0 0 /S", copy);
      code = waitExit(child);
    }
    EXPECT_EQ(code, exitRefused);
    std::set<std::string> after = p.snapshot();
    EXPECT_EQ(after, before) << describeChange(before, after);
    DeleteFileW(ptr(copy).get());
  }
  // Once TREVALO has ended the same installation goes.
  EXPECT_EQ(uninstallSilently(p), exitRemoved);
  EXPECT_EQ(GetFileAttributesW(ptr(p.installDir).get()), INVALID_FILE_ATTRIBUTES);
}

TEST(Uninstall, AsksFirstAndDoesNothingOnNo) {
  Profile p;
  p.installAll();
  std::set<std::string> before = p.snapshot();
  Child child = p.start("");
  HWND box = findMessageBox(caption);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(messageBoxText(box),
            "Удалить TREVALO с этого компьютера?\n\nБудут удалены приложение, его ярлыки в меню «Пуск» и на "
            "рабочем столе и запись в списке установленных программ.");
  EXPECT_NE(GetDlgItem(box, IDNO), nullptr);
  PostMessageW(box, WM_COMMAND, IDNO, 0);
  EXPECT_EQ(waitExit(child), exitCancelled);
  EXPECT_TRUE(waitJobEmpty(child));
  std::set<std::string> after = p.snapshot();
  EXPECT_EQ(after, before) << describeChange(before, after);
}

TEST(Uninstall, OnYesRemovesAndSaysSo) {
  for (bool userFile : {false, true}) {
    SCOPED_TRACE(userFile);
    Profile p;
    p.installAll();
    if (userFile) {
      ASSERT_TRUE(writeFile(joinPath({p.installDir, "notes.txt"}), "mine"));
    }
    std::set<std::string> before = p.snapshot();
    Child child;
    HWND done = nullptr;
    for (int attempt = 1;; ++attempt) {
      child = p.start("");
      HWND confirm = findMessageBox(caption);
      ASSERT_NE(confirm, nullptr);
      PostMessageW(confirm, WM_COMMAND, IDYES, 0);
      for (DWORD start = GetTickCount(); IsWindow(confirm) && GetTickCount() - start < 10000;) Sleep(10);
      // The copy reports once everything has gone, the folder included.
      done = findMessageBox(caption);
      ASSERT_NE(done, nullptr);
      // Only a start of the copy Wine refused (the uninstaller reports its
      // code) is made again; it must have removed nothing.
      FailureEvidence evidence{reportedFailureCode(childOutput(child), "copy not started")};
      if (!absorbWineFault(attempt, evidence, "an uninstall", messageBoxText(done))) break;
      PostMessageW(done, WM_COMMAND, IDOK, 0);
      EXPECT_EQ(waitExit(child), exitNotStarted);
      EXPECT_TRUE(waitJobEmpty(child));
      EXPECT_TRUE(p.waitTempEmpty()) << "a copy that did not start stayed in TEMP";
      std::set<std::string> untouched = p.snapshot();
      ASSERT_EQ(untouched, before) << describeChange(before, untouched);
    }
    EXPECT_EQ(waitExit(child), exitRemoved);
    std::string text = "TREVALO удалён с этого компьютера.";
    if (userFile) text += "\n\nПапка " + p.installDir + " осталась: в ней есть файлы, которые не создавал установщик.";
    EXPECT_EQ(messageBoxText(done), text);
    PostMessageW(done, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(waitJobEmpty(child));
    EXPECT_TRUE(p.waitTempEmpty()) << "the uninstaller's copy stayed in TEMP";
    std::set<std::string> expected = without(before, p.ours);
    if (userFile) expected.insert("file " + p.relative(p.installDir) + "\\");
    std::set<std::string> after = p.snapshot();
    EXPECT_EQ(after, expected) << describeChange(expected, after);
  }
}

// A copy that cannot be made: nothing removed, and whoever started the
// uninstaller learns why with the Windows code, not only "not started".
TEST(Uninstall, CopyThatCannotBeMadeIsReportedWithItsCode) {
  Profile p;
  p.installAll();
  std::set<std::string> before = p.snapshot();
  std::string missing = joinPath({p.root, "no such folder"});
  Child child = startProgram(inQuotes(p.uninstaller()) + " /S", {{"TEMP", missing}, {"TMP", missing}}, "", true);
  EXPECT_EQ(waitExit(child), exitNotStarted);
  EXPECT_TRUE(waitJobEmpty(child));
  std::string output = childOutput(child);
  EXPECT_EQ(reportedFailureCode(output, "not started"), static_cast<std::uint32_t>(ERROR_PATH_NOT_FOUND)) << output;
  EXPECT_NE(output.find("копирование во временную папку"), std::string::npos) << output;
  std::set<std::string> after = p.snapshot();
  EXPECT_EQ(after, before) << describeChange(before, after);
}

TEST(Uninstall, WorksOnlyFromATrevaloFolder) {
  Profile p;
  std::string other = joinPath({p.local, "Other"});
  ASSERT_TRUE(CreateDirectoryW(ptr(other).get(), nullptr));
  ASSERT_TRUE(copyFile(demoUninstaller(), joinPath({other, "Uninstall.exe"})));
  ASSERT_TRUE(writeFile(joinPath({other, "setup.log"}), "someone else's log"));
  ASSERT_TRUE(writeFile(joinPath({other, "TREVALO.ico"}), "someone else's icon"));
  std::set<std::string> before = p.snapshot();
  Child child = p.start("/S", joinPath({other, "Uninstall.exe"}));
  EXPECT_EQ(waitExit(child), exitNotStarted);
  std::set<std::string> after = p.snapshot();
  EXPECT_EQ(after, before) << describeChange(before, after);
}

TEST(Uninstall, UnknownOptionStartsNothing) {
  Profile p;
  p.installAll();
  std::set<std::string> before = p.snapshot();
  Child child = p.start("/S /everything");
  EXPECT_EQ(waitExit(child), exitNotStarted);
  std::set<std::string> after = p.snapshot();
  EXPECT_EQ(after, before) << describeChange(before, after);
}

TEST(UninstallCommandLine, WindowsReadsQuotedArgumentsBack) {
  const std::string cases[] = {"plain",
                               "",
                               "two words",
                               "C:\\with space\\",
                               "say \"hi\"",
                               "a\\\\\"b\\",
                               "C:\\Users\\Анна Петрова\\AppData\\Local\\TREVALO"};
  for (const std::string& arg : cases) {
    std::string line = "prog.exe " + quoteArgument(arg) + " next";
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(ptr(line).get(), &count);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(count, 3) << line;
    EXPECT_EQ(fromUtf16(argv[1]), arg) << line;
    EXPECT_EQ(fromUtf16(argv[2]), "next") << line;
    LocalFree(argv);
  }
}

}  // namespace
