// The stand-in powershell.exe, started the way the installer starts it
// (runHidden): its save mode writes real shortcuts into the user's Programs
// and Desktop folders exactly as the installer's script asks and refuses any
// script it cannot read; its mode file is read afresh at every start.
//
// It saves TREVALO.lnk into the one Wine prefix's shell folders, so CTest
// keeps it apart from the other tests that use them (RESOURCE_LOCK).
#include <windows.h>

#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>

#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/text.h"
#include "engine/process_runner.h"
#include "engine/shortcut_script.h"
#include "tests/support/install_oracle.h"
#include "tests/support/profile_snapshot.h"
#include "tests/support/runner_support.h"
#include "tests/support/shortcut_file.h"
#include "tests/support/windows_support.h"

using namespace trevalo;

using namespace std::chrono_literals;

namespace {

const std::string description = expectedShortcutDescription();

struct StandIn : ::testing::Test {
  TempDirectory temp;
  std::string modeFile;
  std::string programsLink;
  std::string desktopLink;
  // A folder whose path needs every kind of quoting the script has.
  std::string dir;
  std::string executable;
  std::string icon;

  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    std::string programs = knownFolderPath(FOLDERID_Programs);
    std::string desktop = knownFolderPath(FOLDERID_Desktop);
    ASSERT_FALSE(programs.empty());
    ASSERT_FALSE(desktop.empty());
    programsLink = programs + "\\" + expectedShortcutName();
    desktopLink = desktop + "\\" + expectedShortcutName();
    removeLinks();
    modeFile = temp.path + "\\mode.txt";
    useFolder("O'Brien ’Мария‘ ‚x‛");
    setVariable("TREVALO_FAKE_LOG", nullptr);
    setVariable("TREVALO_FAKE_POWERSHELL", nullptr);
    setVariable("TREVALO_FAKE_MESSAGE", nullptr);
    setVariable("TREVALO_FAKE_POWERSHELL_FILE", modeFile.c_str());
  }

  void TearDown() override {
    removeLinks();
    for (const char* name : {"TREVALO_FAKE_POWERSHELL", "TREVALO_FAKE_MESSAGE", "TREVALO_FAKE_POWERSHELL_FILE"})
      setVariable(name, nullptr);
    CoUninitialize();
  }

  // The installation folder becomes `name`\TREVALO in the test's folder,
  // with a TREVALO.exe and TREVALO.ico in it.
  void useFolder(const std::string& name) {
    std::string parent = temp.path + "\\" + name;
    CreateDirectoryW(ptr(parent).get(), nullptr);
    dir = parent + "\\TREVALO";
    CreateDirectoryW(ptr(dir).get(), nullptr);
    executable = dir + "\\TREVALO.exe";
    icon = dir + "\\TREVALO.ico";
    writeBytes(executable, "MZ");
    writeBytes(icon, "icon");
  }

  void removeLinks() {
    DeleteFileW(ptr(programsLink).get());
    DeleteFileW(ptr(desktopLink).get());
  }

  // Runs the stand-in as the installer runs powershell.exe.
  [[nodiscard]] MaybeError run(const std::vector<std::string>& arguments, std::chrono::nanoseconds limit = 20s) {
    ContextWithCancel context = withTimeout(rootContext(), 60s);
    std::string standIn = testDirectory() + "\\stand-ins\\powershell\\powershell.exe";
    MaybeError result = runHiddenPastWineRefusals(context.context, limit, standIn, arguments);
    context.cancel();
    return result;
  }
  [[nodiscard]] MaybeError runScript(bool desktop) {
    return run(shortcutArguments(shortcutScript(executable, dir, icon, desktop)));
  }

  void setModeFile(const char* content) { writeBytes(modeFile, content); }

  // `withPath`: the folder's name is in the ANSI code page, so Wine's
  // GetPath gives it back whole too.
  void expectOurShortcut(const std::string& lnk, bool withPath = false) {
    ShortcutFields fields;
    ASSERT_TRUE(readShortcutFile(lnk, fields)) << lnk;
    EXPECT_EQ(fields.target, executable);
    if (withPath) {
      EXPECT_EQ(fields.path, executable);
    }
    EXPECT_EQ(fields.workingDirectory, dir);
    EXPECT_EQ(fields.description, description);
    EXPECT_EQ(fields.iconPath, icon);
    EXPECT_EQ(fields.iconIndex, 0);
  }
};

TEST_F(StandIn, SaveWritesEachShortcutAsTheScriptSays) {
  setVariable("TREVALO_FAKE_POWERSHELL", "save");
  struct Case {
    const char* folder;
    bool ansi;  // every character in the ANSI code page
  };
  for (const Case& c : {Case{"O'Brien ’Мария‘ ‚x‛", false}, Case{"O'Brien ‘x’ ‚y — z", true}}) {
    ASSERT_EQ(survivesAnsiCodePage(c.folder), c.ansi) << c.folder << ": the test expects ANSI code page 1252 or 1251";
    useFolder(c.folder);
    for (bool desktop : {false, true}) {
      SCOPED_TRACE(std::string(c.folder) + (desktop ? " with desktop" : " Start menu only"));
      removeLinks();
      MaybeError failed = runScript(desktop);
      ASSERT_FALSE(failed) << failed->text;
      expectOurShortcut(programsLink, c.ansi);
      if (desktop)
        expectOurShortcut(desktopLink, c.ansi);
      else
        EXPECT_FALSE(exists(desktopLink));
    }
  }
}

TEST_F(StandIn, SaveReplacesAnEarlierShortcut) {
  ASSERT_TRUE(createShortcut(programsLink, "C:\\windows\\notepad.exe", "C:\\windows", "old", "C:\\old.ico"));
  setVariable("TREVALO_FAKE_POWERSHELL", "save");
  MaybeError failed = runScript(false);
  ASSERT_FALSE(failed) << failed->text;
  expectOurShortcut(programsLink);
}

TEST_F(StandIn, SaveFailsOnAScriptItCannotReadAndSavesNothing) {
  setVariable("TREVALO_FAKE_POWERSHELL", "save");
  std::string script = shortcutScript(executable, dir, icon, true);
  // The Start-menu part is sound; only the desktop part is off.
  std::string broken = script;
  broken.replace(broken.rfind("$d.Save()"), 9, "$s.Save()");
  std::string unquoted = replaceAll(script, "O''Brien", "O'Brien");
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string error;  // what standard error begins with
  };
  const Case cases[] = {
      {"desktop part off", shortcutArguments(broken), "shortcut script: expected \"$d\" at byte "},
      {"quote left single", shortcutArguments(unquoted), "shortcut script: expected \";\" at byte "},
      {"script split in two",
       {"-NoProfile", "-Command", "$x=1;", script},
       "-Command must be followed by exactly one argument, the script; found 2"},
      {"no script", {"-NoProfile", "-NonInteractive"}, "no -Command argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MaybeError failed = run(c.arguments);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->text.starts_with("powershell.exe: exit status 1: " + c.error)) << failed->text;
    EXPECT_FALSE(exists(programsLink));
    EXPECT_FALSE(exists(desktopLink));
  }
}

TEST_F(StandIn, ModeFileComesFirstAndIsReadAtEveryStart) {
  setVariable("TREVALO_FAKE_POWERSHELL", "fail");
  setVariable("TREVALO_FAKE_MESSAGE", "из переменной");
  const std::string failure = "powershell.exe: exit status 1: из переменной";
  struct Step {
    const char* file;  // the mode file's content; null: no mode file
    std::optional<std::string> error;
    bool saved;
  };
  const Step steps[] = {
      {nullptr, failure, false},
      {"hang\r\n", "powershell.exe: превышено время ожидания", false},
      {" save\n", std::nullopt, true},
      {"", std::nullopt, false},  // an empty mode: exit 0, nothing else
      {"fail", failure, false},
      {"sav", "powershell.exe: exit status 1: stand-in powershell.exe: unknown mode 'sav'", false},
      {"save", std::nullopt, true},
      {nullptr, failure, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.file ? step.file : "(no file)");
    if (step.file)
      setModeFile(step.file);
    else
      DeleteFileW(ptr(modeFile).get());
    removeLinks();
    // The hang step waits out the whole limit; the others need only a
    // start, which on two busy cores under Wine has taken over 2 s.
    MaybeError failed = run(shortcutArguments(shortcutScript(executable, dir, icon, false)), 6s);
    if (step.error) {
      ASSERT_TRUE(failed);
      EXPECT_EQ(failed->text, *step.error);
    } else {
      EXPECT_FALSE(failed) << failed->text;
    }
    EXPECT_EQ(exists(programsLink), step.saved);
  }
}

// A desktop redirected to a folder that is not there: GetFolderPath gives
// an empty string and the script stops at Join-Path, after the Start menu
// shortcut and before the desktop one; without the desktop part nothing
// asks for that folder.
TEST_F(StandIn, MissingDesktopStopsTheScriptAtJoinPath) {
  setVariable("TREVALO_FAKE_POWERSHELL", "no-desktop");
  MaybeError failed = runScript(true);
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->text.starts_with(
      "powershell.exe: exit status 1: Join-Path : Не удается привязать аргумент к параметру \"Path\", так как он "
      "является пустой строкой.\r\n"))
      << failed->text;
  expectOurShortcut(programsLink);
  EXPECT_FALSE(exists(desktopLink));

  removeLinks();
  failed = runScript(false);
  EXPECT_FALSE(failed) << failed->text;
  expectOurShortcut(programsLink);
}

// A slow first start: nothing happens for the delay, then the run ends as
// the mode says; a limit shorter than the delay ends it first.
TEST_F(StandIn, SlowStartTakesItsDelayFirst) {
  setVariable("TREVALO_FAKE_POWERSHELL", "slow-start");
  setVariable("TREVALO_FAKE_DELAY_MS", "3000");
  auto start = std::chrono::steady_clock::now();
  MaybeError failed = runScript(false);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(failed) << failed->text;
  EXPECT_GE(took, 3s);
  failed = run(shortcutArguments(shortcutScript(executable, dir, icon, false)), 1s);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "powershell.exe: превышено время ожидания");
  setVariable("TREVALO_FAKE_DELAY_MS", nullptr);
}

}  // namespace
