// Hostile paths in the shortcut script, read the way PowerShell reads
// single-quoted strings: each path must stay one literal equal to itself and
// nothing but the installer's own code may lie outside the literals.
#include <gtest/gtest.h>

#include "core/text.h"
#include "engine/shortcut_script.h"
#include "tests/support/script_check.h"

using namespace trevalo;

namespace {

std::wstring units(std::string_view text) {
  auto wide = ptr(text);
  std::wstring out;
  for (std::size_t i = 0; wide && wide[i] != 0; ++i) out += wide[i];
  return out;
}

std::vector<ScriptPiece> split(std::string_view script) {
  std::vector<ScriptPiece> pieces;
  EXPECT_TRUE(splitSingleQuoted(units(script), pieces)) << script;
  return pieces;
}

ScriptPiece code(std::string_view text) { return {false, units(text)}; }
ScriptPiece literal(std::string_view text) { return {true, units(text)}; }

// The checker follows PowerShell's reading, shown on small scripts.
TEST(SplitSingleQuoted, PowerShellRules) {
  struct Case {
    const char* script;
    std::vector<ScriptPiece> pieces;
  };
  const Case cases[] = {
      {"$a='x';", {code("$a="), literal("x"), code(";")}},
      {"''", {literal("")}},
      {"'it''s'", {literal("it's")}},
      // Each typographic single quote opens, closes and escapes like '.
      {"‘x’", {literal("x")}},
      {"‚x‛", {literal("x")}},
      {"'x’;y", {literal("x"), code(";y")}},
      {"'O’’Brien'", {literal("O’Brien")}},
      // A doubled pair stands for its second character, whichever they are.
      {"'a’'b'", {literal("a'b")}},
      {"'a'’b'", {literal("a’b")}},
      // Three in a row: a pair, then the end.
      {"'a'''", {literal("a'")}},
      // Double quotes, backticks, dollars and line breaks mean nothing inside.
      {"'\"`$(x)\r\n#'", {literal("\"`$(x)\r\n#")}},
      // Other quote-like characters are plain: fullwidth apostrophe, prime,
      // double typographic quotes.
      {"'＇′“”„'", {literal("＇′“”„")}},
      {"a'b'c'd'", {code("a"), literal("b"), code("c"), literal("d")}},
  };
  for (const Case& c : cases) EXPECT_EQ(split(c.script), c.pieces) << c.script;

  std::vector<ScriptPiece> pieces;
  for (const char* open : {"'abc", "'it''", "a’b", "'x’'"})
    EXPECT_FALSE(splitSingleQuoted(units(open), pieces)) << open << ": a literal still open at the end";
}

const char* const hostilePaths[] = {
    "C:\\Users\\user\\AppData\\Local\\TREVALO",
    "C:\\Users\\O'Brien\\AppData\\Local\\TREVALO",
    "C:\\Users\\O’Brien\\AppData\\Local\\TREVALO",
    "C:\\Users\\‘quoted‘\\TREVALO",
    "C:\\Users\\‚low‚\\TREVALO",
    "C:\\Users\\‛reversed‛\\TREVALO",
    "C:\\Users\\x’;Start-Process calc;’\\TREVALO",
    "C:\\Users\\x';Start-Process calc;'\\TREVALO",
    "C:\\Users\\x‘;Remove-Item -Recurse C:\\;‛\\TREVALO",
    "'",
    "’",
    "''",
    "’’",
    "'’‘‚‛",
    "C:\\dir'",
    "'C:\\dir",
    "C:\\dir’",
    "C:\\a’'b'’c",
    "C:\\Users\\\"$(calc)\"`$env:PATH#<#\\TREVALO",
    "C:\\Users\\@'\r\nhere'@\\TREVALO",
    "C:\\Users\\line\n';calc;'\\TREVALO",
    "C:\\Users\\“double”„low\\TREVALO",
    "C:\\Users\\＇fullwidth＇′prime\\TREVALO",
    "C:\\Users\\Пользователь\\AppData\\Local\\TREVALO",
    "C:\\Users\\😀\\TREVALO",
    // Broken UTF-8 around quote bytes: the first two bytes of U+2019 before
    // an apostrophe, a lone continuation byte, a quote's bytes cut short.
    "C:\\x\xE2\x80'y",
    "C:\\x\xE2'\x99y",
    "C:\\x\x99’y",
    "C:\\x\xE2\x80",
    "\\\\server\\share\\O’Brien",
};

TEST(ShortcutScriptCheck, HostilePathsStayInsideTheirLiterals) {
  for (bool desktop : {false, true}) {
    for (const char* dir : hostilePaths) {
      std::string directory = std::string(dir) + "\\TREVALO";
      std::string executable = directory + "\\TREVALO.exe";
      std::string icon = directory + "\\TREVALO.ico";
      std::string script = shortcutScript(executable, directory, icon, desktop);
      EXPECT_EQ(checkShortcutScript(script, executable, directory, icon, desktop), "") << dir;
      // And a different path in each of the three places.
      EXPECT_EQ(checkShortcutScript(shortcutScript(dir, "’", "'", desktop), dir, "’", "'", desktop), "") << dir;
    }
  }
}

TEST(ShortcutScriptCheck, LongPathFullOfQuotes) {
  std::string path = "C:\\";
  for (int i = 0; i < 300; ++i) path += i % 3 == 0 ? "'" : i % 3 == 1 ? "’" : "x‛";
  EXPECT_EQ(checkShortcutScript(shortcutScript(path, path, path, true), path, path, path, true), "");
}

// The checker is only worth something if it rejects what it is there to
// catch: scripts whose quoting lets a path out of its literal, or that carry
// anything but the installer's code.
TEST(ShortcutScriptCheck, RejectsBrokenScripts) {
  const std::string dir = "C:\\Users\\O’Brien\\TREVALO";
  const std::string exe = dir + "\\TREVALO.exe";
  const std::string ico = dir + "\\TREVALO.ico";
  const std::string good = shortcutScript(exe, dir, ico, false);
  ASSERT_EQ(checkShortcutScript(good, exe, dir, ico, false), "");

  // Quoting that doubles only the ASCII apostrophe: the typographic quote
  // ends the literal and "Brien\TREVALO..." becomes code.
  auto naiveQuote = [](const std::string& path) {
    std::string quoted(1, '\'');
    quoted += replaceAll(path, "'", "''");
    quoted += '\'';
    return quoted;
  };
  std::string naive = replaceAll(good, quoteScriptPath(exe), naiveQuote(exe));
  naive = replaceAll(naive, quoteScriptPath(dir), naiveQuote(dir));
  naive = replaceAll(naive, quoteScriptPath(ico), naiveQuote(ico));
  ASSERT_NE(naive, good);
  EXPECT_NE(checkShortcutScript(naive, exe, dir, ico, false), "");

  // A path that ends its literal and runs code of its own.
  const std::string evil = "C:\\x';Start-Process calc;'";
  std::string unquoted(1, '\'');
  unquoted += evil;
  unquoted += '\'';
  std::string injected = replaceAll(shortcutScript(evil, dir, ico, false), quoteScriptPath(evil), unquoted);
  EXPECT_NE(checkShortcutScript(injected, evil, dir, ico, false), "");

  const std::pair<const char*, std::string> broken[] = {
      {"code added at the end", good + "Start-Process calc;"},
      {"code added at the start", "calc;" + good},
      {"a literal left open", good + "'"},
      {"a path that differs", replaceAll(good, "O’’Brien", "O’’Brian")},
      {"a fixed literal that differs", replaceAll(good, "'Programs'", "'Desktop'")},
      {"the desktop part missing", good},
      {"the desktop part added", shortcutScript(exe, dir, ico, true)},
  };
  for (const auto& [what, script] : broken) {
    bool desktop = std::string_view(what) == "the desktop part missing";
    EXPECT_NE(checkShortcutScript(script, exe, dir, ico, desktop), "") << what;
  }
  EXPECT_NE(checkShortcutScript(good + std::string(1, '\0'), exe, dir, ico, false), "") << "a NUL byte";
}

}  // namespace
