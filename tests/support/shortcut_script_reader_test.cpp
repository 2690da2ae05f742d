// The stand-in powershell.exe's reader of the shortcut script, against
// scripts the installer's own builder writes: whatever it reads back must be
// exactly the paths that went in, and anything off the installer's shape
// must be refused.
#include "tests/support/shortcut_script_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "engine/shortcut_script.h"
#include "tests/support/install_oracle.h"

using namespace trevalo;

namespace {

// The description expected in every shortcut; expectedShortcuts compares against it for both
// folders.
const std::string description = expectedShortcutDescription();

TEST(ReadQuotedString, ReadsAsPowerShellDoes) {
  struct Case {
    std::string text;
    std::string value;
    std::size_t length;  // npos: the whole text
  };
  // Stands for "all of the text was used", so only cases with text after the closing quote need a
  // number, such as 6 for 'a''b'rest.
  const std::size_t whole = std::string::npos;
  const Case cases[] = {
      {"'abc'", "abc", whole},
      {"''", "", whole},
      {"''''", "'", whole},
      {"'a''b'rest", "a'b", 6},
      {"'x';$y='z'", "x", 3},
      {"'O’’Brien'", "O’Brien", whole},
      // Any of the five quotes opens and closes; a doubled pair stands for
      // its second quote, whichever the first was.
      {"‘x’", "x", whole},
      {"'a’'b'", "a'b", whole},
      {"'a'’b'", "a’b", whole},
      {"'‚‚‛‛'", "‚‛", whole},
      {"'x' ’", "x", 3},
      // Characters that share the quotes' first UTF-8 bytes are plain text.
      {"'—“”'", "—“”", whole},
      // Nothing else is special between single quotes.
      {"'$env:x `n \"y\"'", "$env:x `n \"y\"", whole},
      {"'a\xE2\x80'", "a\xE2\x80", whole},
  };
  for (const Case& c : cases) {
    // A value left over from before shows that the reader replaces the content, which matters most
    // for the case '' where the result is empty.
    std::string value = "old";
    std::size_t length = 0;
    MaybeError failed = readQuotedString(c.text, value, length);
    // The streamed message is evaluated only when the assertion fails, so failed->text is not
    // touched when there is no error.
    ASSERT_FALSE(failed) << c.text << ": " << failed->text;
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(length, c.length == whole ? c.text.size() : c.length) << c.text;
  }
}

TEST(ReadQuotedString, RefusesWhatIsNotOneWholeString) {
  // Some of these start with no single quote, a blank or a double quote being none. The rest open
  // but do not close: in 'abc'' the last two quotes are a doubled pair and so content, and the
  // last case ends in two bytes of a three-byte quote, which count as plain text.
  const std::string cases[] = {"", "abc", " 'abc'", "\"abc\"", "“abc”", "'abc", "'abc''", "'", "’", "'a\xE2\x80"};
  for (const std::string& text : cases) {
    std::string value;
    std::size_t length = 0;
    EXPECT_TRUE(readQuotedString(text, value, length)) << text;
  }
}

// A round trip: what quoteScriptPath writes must come back unchanged, above all where quotes stand
// at the start or end of a path, next to the enclosing ones.
TEST(ReadQuotedString, ReadsBackEveryPathTheBuilderQuotes) {
  const std::string paths[] = {
      "",
      "C:\\Users\\user\\AppData\\Local\\TREVALO",
      "C:\\Users\\O'Brien\\AppData\\Local\\TREVALO\\TREVALO.exe",
      "C:\\Users\\O’Brien",
      "‘‚‛’",
      "'",
      "''",
      "a'’b",
      "ends with a quote'",
      "ends with a quote’",
      "’starts",
      "C:\\\"$env:x`\\Мария — «ёлка» “x”",
  };
  for (const std::string& path : paths) {
    std::string quotedPath = quoteScriptPath(path);
    std::string value;
    std::size_t length = 0;
    // The text added after the string shows that reading stops at the closing quote. The length
    // must then be that of the quoted path alone.
    MaybeError failed = readQuotedString(quotedPath + ";next", value, length);
    ASSERT_FALSE(failed) << path << ": " << failed->text;
    EXPECT_EQ(value, path);
    EXPECT_EQ(length, quotedPath.size()) << path;
  }
}

struct Paths {
  std::string executable, directory, icon;
};

// The order matters, since expectSame compares by position: the Start menu entry first, then the
// desktop one.
std::vector<ScriptShortcut> expectedShortcuts(const Paths& p, bool desktop) {
  const std::string& link = expectedShortcutName();
  std::vector<ScriptShortcut> out{{"Programs", link, p.executable, p.directory, description, p.icon}};
  if (desktop) out.push_back({"Desktop", link, p.executable, p.directory, description, p.icon});
  return out;
}

void expectSame(const std::vector<ScriptShortcut>& got, const std::vector<ScriptShortcut>& want) {
  // A size mismatch ends this function before the loop indexes both lists. It returns only from
  // here; the calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].folder, want[i].folder);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].targetPath, want[i].targetPath);
    EXPECT_EQ(got[i].workingDirectory, want[i].workingDirectory);
    EXPECT_EQ(got[i].description, want[i].description);
    EXPECT_EQ(got[i].iconLocation, want[i].iconLocation);
  }
}

// The directory holds a plain quote, typographic quotes and non-ASCII letters. The refusal cases
// below search the script for the doubled forms of these quotes, so changing the paths means
// changing those cases.
const Paths quotePaths = {"C:\\Users\\O'Brien\\Local ’Мария’\\TREVALO\\TREVALO.exe",
                          "C:\\Users\\O'Brien\\Local ’Мария’\\TREVALO",
                          "C:\\Users\\O'Brien\\Local ’Мария’\\TREVALO\\TREVALO.ico"};

TEST(ReadShortcutScript, ReadsWhatTheBuilderWrites) {
  const Paths pathSets[] = {
      {"C:\\Users\\user\\AppData\\Local\\TREVALO\\TREVALO.exe", "C:\\Users\\user\\AppData\\Local\\TREVALO",
       "C:\\Users\\user\\AppData\\Local\\TREVALO\\TREVALO.ico"},
      quotePaths,
      {"‘‚‛’'\\T.exe", "‘‚‛’'", "‘‚‛’'\\T.ico"},
  };
  for (const Paths& p : pathSets) {
    // Both forms of the script are read for each set of paths, and the trace names the set and the
    // form that failed.
    for (bool desktop : {false, true}) {
      SCOPED_TRACE(p.directory + (desktop ? " with desktop" : " Start menu only"));
      std::vector<ScriptShortcut> got;
      MaybeError failed = readShortcutScript(shortcutScript(p.executable, p.directory, p.icon, desktop), got);
      ASSERT_FALSE(failed) << failed->text;
      expectSame(got, expectedShortcuts(p, desktop));
    }
  }
}

TEST(ReadShortcutScript, OnlyWholeShortcutsRead) {
  // Every cut of the script fails but the one after the Start-menu part,
  // which is the whole script without the desktop option.
  std::string full = shortcutScript(quotePaths.executable, quotePaths.directory, quotePaths.icon, true);
  // The length of the shorter script marks the one good cut within the full one. This works
  // because the full script begins with the whole Start menu script and only adds the desktop part
  // behind it.
  std::size_t startMenuOnly =
      shortcutScript(quotePaths.executable, quotePaths.directory, quotePaths.icon, false).size();
  // Starts with the empty text and includes the full length. The cut right after the prelude fails
  // too, as no shortcut is saved by then.
  for (std::size_t length = 0; length <= full.size(); ++length) {
    std::vector<ScriptShortcut> got;
    MaybeError failed = readShortcutScript(std::string_view(full).substr(0, length), got);
    if (length == startMenuOnly || length == full.size()) {
      EXPECT_FALSE(failed) << length << ": " << failed->text;
      // Success alone is not enough: the shorter script must give one shortcut and the full one
      // two.
      EXPECT_EQ(got.size(), length == full.size() ? 2u : 1u);
    } else {
      EXPECT_TRUE(failed) << "a script cut after " << length << " bytes was read";
      EXPECT_TRUE(got.empty()) << length;
    }
  }
}

// Each case changes one place in a script that reads well, so the refusal comes from that change.
// With O''Brien cut to O'Brien, for instance, the target string ends after the O, and the reader
// finds "Brien" where it wants ";".
TEST(ReadShortcutScript, RefusesScriptsOffTheInstallersShape) {
  const std::string full = shortcutScript(quotePaths.executable, quotePaths.directory, quotePaths.icon, true);
  const std::string prelude = "$ErrorActionPreference='Stop';$ws=New-Object -ComObject WScript.Shell;";
  struct Case {
    const char* what;
    std::string from, to;  // the first `from` in the full script becomes `to`
  };
  const Case cases[] = {
      {"a quote left single ends the string early", "O''Brien", "O'Brien"},
      {"a typographic quote left single ends the string early", "’’Мария", "’Мария"},
      {"a property of the other shortcut", "$s.TargetPath", "$d.TargetPath"},
      {"the save of the other shortcut", "$s.Save()", "$d.Save()"},
      {"the path of the other shortcut", "CreateShortcut($start)", "CreateShortcut($dp)"},
      {"a folder variable never set", "Join-Path $programs", "Join-Path $desk"},
      {"an unknown folder", "GetFolderPath('Programs')", "GetFolderPath('MyDocuments')"},
      {"a folder given unquoted", "GetFolderPath('Programs')", "GetFolderPath(Programs)"},
      {"a name with a directory part", "'TREVALO.lnk'", "'..\\TREVALO.lnk'"},
      {"a name without the .lnk ending", "'TREVALO.lnk'", "'TREVALO.url'"},
      {"an empty name", "'TREVALO.lnk'", "''"},
      {"a name that is only the ending", "'TREVALO.lnk'", "'.lnk'"},
      {"a statement of its own", "$s.Save();", "$s.Save();Remove-Item 'C:\\x';"},
      {"a property missing", "$s.Description='TREVALO — европейская рулетка';", ""},
      {"a property it does not know", "$s.TargetPath=", "$s.Target=1;$s.TargetPath="},
      {"no save", "$s.Save();", ""},
      {"the shell object replaced", "$programs=", "$ws="},
      {"a constant assigned", "$programs=", "$null="},
      {"errors not stopping", "'Stop'", "'Continue'"},
      {"another shell object", "WScript.Shell", "Shell.Application"},
      {"a blank between statements", "$s.Save();", "$s.Save(); "},
      {"a double-quoted string", "'TREVALO.lnk'", "\"TREVALO.lnk\""},
  };
  for (const Case& c : cases) {
    std::string script = full;
    std::size_t at = script.find(c.from);
    // Without this check a case whose text no longer occurs in the script would have nothing to
    // replace.
    ASSERT_NE(at, std::string::npos) << c.what;
    script.replace(at, c.from.size(), c.to);
    // Starts with one element, so the check for an empty list shows that the reader clears what it
    // was given.
    std::vector<ScriptShortcut> got(1);
    MaybeError failed = readShortcutScript(script, got);
    EXPECT_TRUE(failed) << c.what << ": " << script;
    EXPECT_TRUE(got.empty()) << c.what;
  }
  // These go wrong at the edges of the script. The prelude alone saves nothing. In the doubled
  // prelude the second $ErrorActionPreference is read as a shortcut's folder variable, and the
  // refusal comes at its "='Stop'", where a GetFolderPath call is wanted.
  const std::string whole[] = {"", prelude, full + " ", full + ";", prelude + prelude, "x" + full};
  for (const std::string& script : whole) {
    std::vector<ScriptShortcut> got;
    EXPECT_TRUE(readShortcutScript(script, got)) << script;
    EXPECT_TRUE(got.empty());
  }
}

TEST(ReadShortcutScript, NamesAndCaseAsPowerShellReadsThem) {
  // Variables are any names, compared without case, and the folder is an
  // enum name, also without case.
  std::string script =
      "$ErrorActionPreference='Stop';$ws=New-Object -ComObject WScript.Shell;$F1=[Environment]::GetFolderPath("
      "'desktop');$p=Join-Path $f1 'Other Name.LNK';$Link_2=$ws.CreateShortcut($P);$link_2.TargetPath='t';"
      "$LINK_2.WorkingDirectory='w';$link_2.Description='d';$link_2.IconLocation='i';$Link_2.Save();";
  std::vector<ScriptShortcut> got;
  MaybeError failed = readShortcutScript(script, got);
  ASSERT_FALSE(failed) << failed->text;
  // The folder comes back in the reader's own spelling although the script says 'desktop', while
  // the file name keeps the case it was written in.
  expectSame(got, {{"Desktop", "Other Name.LNK", "t", "w", "d", "i"}});
}

TEST(ReadShortcutScript, ErrorSaysWhereTheScriptWentWrong) {
  std::string full = shortcutScript("C:\\T\\TREVALO.exe", "C:\\T", "C:\\T\\TREVALO.ico", false);
  std::string script = full;
  // Both texts are 9 bytes long, so every other byte keeps its place and the position can be
  // looked up in the unchanged script below.
  script.replace(script.find("$s.Save()"), 9, "$d.Save()");
  std::vector<ScriptShortcut> got;
  MaybeError failed = readShortcutScript(script, got);
  ASSERT_TRUE(failed);
  // The position is that of the "$" and not of the letter that differs. The excerpt is the whole
  // rest of the script, as its 10 bytes are below the limit of 40.
  EXPECT_EQ(failed->text, "shortcut script: expected \"$s\" at byte " + std::to_string(full.find("$s.Save()")) +
                              ", found \"$d.Save();\"");
}

TEST(ScriptArgument, TheOneArgumentAfterCommand) {
  std::string script;
  // The installer's own argument list must pass, with the script unchanged by it.
  ASSERT_FALSE(scriptArgument(shortcutArguments("$x='a b';"), script));
  EXPECT_EQ(script, "$x='a b';");
  // The option is matched without regard to case, and an empty script still counts as the one
  // argument; refusing it is left to readShortcutScript.
  ASSERT_FALSE(scriptArgument({"-command", ""}, script));
  EXPECT_EQ(script, "");

  // The option missing, nothing after it, two arguments after it, and a shortened option name,
  // which is not accepted as -Command.
  const std::vector<std::string> refused[] = {
      {},
      {"-NoProfile", "-NonInteractive"},
      {"-Command"},
      {"-Command", "$a='x", "y';"},
      {"-NoProfile", "-Command", "$x=1;", "-NonInteractive"},
      {"-Comman", "$x=1;"},
  };
  for (const auto& arguments : refused) {
    // Set anew for each case, to show that a refusal leaves the caller's string alone.
    script = "untouched";
    EXPECT_TRUE(scriptArgument(arguments, script)) << arguments.size();
    EXPECT_EQ(script, "untouched");
  }
}

}  // namespace
