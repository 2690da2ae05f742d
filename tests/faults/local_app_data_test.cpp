// LOCALAPPDATA as users' machines have it and as nobody should: each value
// either installs correctly (the files in the right folder, the script the
// stand-in powershell.exe received and the registry values all naming that
// folder exactly) or fails with its text, having created nothing it should
// not. No part of a path may ever leave its quotes and become script.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "app/log_file.h"
#include "core/text.h"
#include "engine/install.h"
#include "platform/system.h"
#include "tests/support/install_support.h"
#include "tests/support/install_window.h"
#include "ui/install_state.h"

using namespace trevalo;

using namespace std::chrono_literals;
using Names = std::vector<std::string>;
using Texts = std::vector<std::string>;

namespace {

const char* const root = "<root>";  // stands for the row's own temporary folder

std::string expand(std::string text, const std::string& folder) { return replaceAll(text, root, folder); }

// `text` between two `mark`s. (Appended piece by piece: GCC 12 warns
// falsely, -Wrestrict, on "x" + string.)
std::string between(const std::string& text, char mark) {
  std::string out(1, mark);
  out += text;
  out += mark;
  return out;
}

std::string quoted(const std::string& text) { return between(text, '\''); }

enum class Outcome { installs, fails, installsOrFails };

struct Row {
  const char* name;
  const char* value;  // null: unset
  Outcome outcome;
  // installs: the install directory, and the same path as the script must
  // quote it (every single quote, straight or typographic, doubled).
  std::string installDir = "";
  std::string scriptDir = "";
  // fails: the texts the user may see (Windows and Wine word some system
  // errors differently).
  Texts texts = {};
};

struct LocalAppData : InstallWorld {
  ContextWithCancel context = withTimeout(rootContext(), 90s);
  void TearDown() override {
    context.cancel();
    InstallWorld::TearDown();
  }

  void expectInstalledAt(const std::string& dir, const std::string& scriptDir) {
    EXPECT_EQ(listDirectory("\\\\?\\" + dir), expectedFilesSorted());
    for (const std::string& name : expectedFiles())
      EXPECT_EQ(readBytes("\\\\?\\" + dir + "\\" + name), fullPayloadBytes(name)) << name;
    // The whole script, piece for piece: a path that broke out of its
    // quotes would change it.
    std::vector<std::string> arguments = powershellArguments();
    ASSERT_EQ(arguments.size(), 8u);
    EXPECT_EQ(arguments[7], expectedScript(quoted(scriptDir + "\\" + expectedApplicationFile()), quoted(scriptDir),
                                           quoted(scriptDir + "\\" + expectedIconFile()), true));
    for (const auto& [name, data] : expectedUninstallValues(dir))
      EXPECT_EQ(storedValue(name.c_str()).data, data) << name;
    EXPECT_EQ(progressOf(takeEvents()), (std::vector<int>{18, 48, 74, 94}));
  }

  void expectNothingDone() {
    EXPECT_TRUE(takeEvents().empty()) << "no progress before the directory exists";
    EXPECT_FALSE(exists(powershellLog));
    EXPECT_FALSE(uninstallKeyExists());
  }
};

// A value of `length` characters made of folders of 100 characters.
std::string longValue(std::size_t length) {
  std::string value = root;
  for (int n = 0; value.size() < length; ++n) {
    value += '\\';
    value += static_cast<char>('0' + n % 10);
    value += std::string(99, 'd');
  }
  return value.substr(0, length);
}

// Relative values, each naming a place inside `workDir`, the current folder
// of the install: one that is not refused lands there, where the test sees
// it and removes it, not at the root of the prefix's drive.
std::vector<std::string> relativeValues(const std::string& workDir) {
  std::string drive = workDir.substr(0, 2);  // "C:"
  std::string rooted = workDir.substr(2);    // "\\users\\..."
  return {"AppData", ".\\AppData\\Local", rooted + "\\Пользователь\\AppData\\Local", drive + "AppData\\Local"};
}

TEST_F(LocalAppData, EachValueInstallsCorrectlyOrFailsWithItsText) {
  const std::string blankError = "Windows не вернула каталог LocalAppData";
  const std::string longPath = longValue(300);
  const std::string hugePath = longValue(32000);
  const std::string folder = "\\" + expectedFolderName();  // the install folder, below each value
  TempDirectory workDir;
  ASSERT_EQ(workDir.path.substr(1, 2), ":\\") << workDir.path;
  const std::vector<std::string> relative = relativeValues(workDir.path);
  const Row rows[] = {
      {"unset", nullptr, Outcome::fails, "", "", {blankError}},
      {"empty", "", Outcome::fails, "", "", {blankError}},
      {"blanks only", "  \t ", Outcome::fails, "", "", {blankError}},
      // Windows never sets a relative value; it would install below the
      // current folder and write relative paths into the shortcuts and the
      // uninstall entry.
      {"relative", relative[0].c_str(), Outcome::fails, "", "", {blankError}},
      {"relative, from the current folder", relative[1].c_str(), Outcome::fails, "", "", {blankError}},
      {"relative to the current drive's root", relative[2].c_str(), Outcome::fails, "", "", {blankError}},
      {"a drive's current folder", relative[3].c_str(), Outcome::fails, "", "", {blankError}},
      {"leading blank", " <root>\\Local", Outcome::fails, "", "", {blankError}},
      {"trailing blank",
       "<root>\\Local ",
       Outcome::fails,
       "",
       "",
       // Windows drops the blank of a last element only, so the parent is
       // made as "Local" and "Local \TREVALO" then has no parent.
       {"<root>\\Local " + folder + ": " + systemMessage(ERROR_PATH_NOT_FOUND)}},
      {"spaces", "<root>\\App Data\\Local", Outcome::installs, "<root>\\App Data\\Local" + folder,
       "<root>\\App Data\\Local" + folder},
      {"Cyrillic", "<root>\\Users\\Пользователь\\AppData\\Local", Outcome::installs,
       "<root>\\Users\\Пользователь\\AppData\\Local" + folder, "<root>\\Users\\Пользователь\\AppData\\Local" + folder},
      {"apostrophe", "<root>\\Users\\O'Brien\\AppData\\Local", Outcome::installs,
       "<root>\\Users\\O'Brien\\AppData\\Local" + folder, "<root>\\Users\\O''Brien\\AppData\\Local" + folder},
      {"typographic apostrophe", "<root>\\Users\\O’Brien\\AppData\\Local", Outcome::installs,
       "<root>\\Users\\O’Brien\\AppData\\Local" + folder, "<root>\\Users\\O’’Brien\\AppData\\Local" + folder},
      {"all four typographic single quotes", "<root>\\‘a’b‚c‛", Outcome::installs, "<root>\\‘a’b‚c‛" + folder,
       "<root>\\‘‘a’’b‚‚c‛‛" + folder},
      {"script in the name", "<root>\\x';Remove-Item -Recurse $HOME;'$(calc)`n&%PATH%", Outcome::installs,
       "<root>\\x';Remove-Item -Recurse $HOME;'$(calc)`n&%PATH%" + folder,
       "<root>\\x'';Remove-Item -Recurse $HOME;''$(calc)`n&%PATH%" + folder},
      {"trailing backslash and forward slashes", "<root>/App/Local\\", Outcome::installs, "<root>\\App\\Local" + folder,
       "<root>\\App\\Local" + folder},
      {"double quote",
       "<root>\\Users\\say \"hi\"",
       Outcome::fails,
       "",
       "",
       {"<root>\\Users\\say \"hi\": " + systemMessage(ERROR_INVALID_NAME)}},
      {"UNC path to no server",
       "\\\\trevalo-no-such-server\\share\\AppData\\Local",
       Outcome::fails,
       "",
       "",
       {"\\\\trevalo-no-such-server\\share: " + systemMessage(ERROR_PATH_NOT_FOUND),
        "\\\\trevalo-no-such-server\\share: " + systemMessage(ERROR_BAD_NETPATH),
        "\\\\trevalo-no-such-server\\share: " + systemMessage(ERROR_BAD_NET_NAME)}},
      // Past MAX_PATH: Windows refuses it at the first folder too long;
      // Wine does not enforce MAX_PATH, and installs.
      {"300 characters", longPath.c_str(), Outcome::installsOrFails, longPath + folder, longPath + folder},
      {"32,000 characters", hugePath.c_str(), Outcome::fails, "", "", {}},
  };

  CurrentDirectoryScope inWorkDir(workDir.path);
  ASSERT_TRUE(inWorkDir.ok());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDirectory folder;
    resetWorld();
    if (row.value) {
      useLocalAppData(expand(row.value, folder.path));
    } else {
      setVariable("LOCALAPPDATA", nullptr);
    }
    MaybeError failed = installPastWineFaults(context.context, true);
    std::string shown = failed ? failed->text : "installs";
    if (shown.size() > 400) {
      std::size_t reason = shown.rfind(": ");
      shown = std::string(cutCharacters(shown, 90)) + "… (" + std::to_string(shown.size()) + " bytes in all)" +
              shown.substr(reason);
    }
    std::printf("%-40s -> %s\n", row.name, shown.c_str());

    if (!failed) {
      EXPECT_NE(row.outcome, Outcome::fails) << "installed";
      expectInstalledAt(expand(row.installDir, folder.path), expand(row.scriptDir, folder.path));
    } else if (row.outcome == Outcome::installs) {
      ADD_FAILURE() << failed->text;
    } else if (!row.texts.empty()) {
      Texts texts;
      for (const std::string& text : row.texts)
        texts.push_back(
            text == blankError ? text : "создание каталога: не удалось создать каталог " + expand(text, folder.path));
      EXPECT_NE(std::find(texts.begin(), texts.end(), failed->text), texts.end())
          << failed->text << "\nexpected: " << texts[0];
      expectNothingDone();
    } else {
      // A very long value: the first folder the file system refuses is
      // named, and the folders before it stay.
      std::string value = environmentVariable("LOCALAPPDATA");
      const std::string prefix = "создание каталога: не удалось создать каталог ";
      ASSERT_TRUE(failed->text.starts_with(prefix)) << failed->text.substr(0, 200);
      std::string rest = failed->text.substr(prefix.size());
      std::size_t named = rest.find(": ");
      ASSERT_NE(named, std::string::npos);
      EXPECT_TRUE(value.starts_with(rest.substr(0, named))) << "names a folder of the value";
      std::string parent = rest.substr(0, rest.rfind('\\', named));
      EXPECT_TRUE(isDirectoryPath("\\\\?\\" + parent)) << "the folders before it were made";
      expectNothingDone();
    }
    // Nothing ever lands in the current directory.
    EXPECT_EQ(listDirectory(workDir.path), Names{});
    deleteUninstallKey();
  }
}

// A value the install refuses leaves no log in the current folder either:
// the start-up skips it as it skips a blank one, and the refusal, the
// install's first step, is logged where the log then goes (the standard
// error stream; here a file the test window's log is sent to), with the
// user seeing the same text on the failure page.
TEST_F(LocalAppData, ARefusedValueMakesNoLogAndItsRefusalIsLogged) {
  const std::string refusal = "Windows не вернула каталог LocalAppData";
  TempDirectory workDir;
  CurrentDirectoryScope inWorkDir(workDir.path);
  ASSERT_TRUE(inWorkDir.ok());
  std::vector<std::string> values = relativeValues(workDir.path);
  values.push_back(" \t");
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    resetWorld();
    useLocalAppData(value);
    {
      LogFile log = openLogFile();
      EXPECT_FALSE(log.isOpen());
    }
    TempDirectory logFolder;
    std::string logPath = logFolder.path + "\\stderr.log";
    InstallWindow window;
    ASSERT_TRUE(window.open({.timer = true, .logPath = logPath}));
    installState = stateReady;
    startInstall();
    ASSERT_TRUE(waitWhileWorking());
    window.close();
    EXPECT_EQ(installState, stateFailed);
    EXPECT_EQ(errorText, refusal);
    EXPECT_EQ(statusText, "Подготовка установки…") << "a progress report came before the refusal";
    std::string logged = readSharedBytes(logPath);
    EXPECT_TRUE(logged.ends_with(" " + refusal + "\n")) << logged;
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    expectNothingDone();
    EXPECT_EQ(listDirectory(workDir.path), Names{}) << "nothing below the current folder";
  }

  // The same start-up with a usable value opens its log there.
  TempDirectory folder;
  useLocalAppData(folder.path + "\\Local");
  {
    LogFile log = openLogFile();
    EXPECT_TRUE(log.isOpen());
  }
  EXPECT_TRUE(exists(folder.path + "\\Local\\" + expectedFolderName() + "\\setup.log"));
  EXPECT_EQ(listDirectory(workDir.path), Names{});
}

}  // namespace
