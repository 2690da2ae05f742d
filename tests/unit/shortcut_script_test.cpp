#include "engine/shortcut_script.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/install_oracle.h"

using namespace trevalo;

namespace {

TEST(QuoteScriptPath, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Users\\user\\AppData\\Local\\TREVALO", "'C:\\Users\\user\\AppData\\Local\\TREVALO'"},
      {"C:\\Users\\user's\\AppData\\Local\\TREVALO\\TREVALO.exe",
       "'C:\\Users\\user''s\\AppData\\Local\\TREVALO\\TREVALO.exe'"},
      {"''", "''''''"},
      {"", "''"},
      {"C:\\Users\\O’Brien", "'C:\\Users\\O’’Brien'"},
      {"‘‚‛’", "'‘‘‚‚‛‛’’'"},
      {"a'’b", "'a''’’b'"},
      // Double quotes, dollars and backticks mean nothing inside single quotes.
      {"C:\\\"$env:x`\\Мария", "'C:\\\"$env:x`\\Мария'"},
      // Other quote-like characters stay single.
      {"«»“”", "'«»“”'"},
  };
  for (const auto& [path, quoted] : cases) EXPECT_EQ(quoteScriptPath(path), quoted) << path;
}

TEST(QuoteScriptPath, TypographicQuoteBytesAreNotConfusedWithTheirNeighbours) {
  // U+2018..U+201B share their first two UTF-8 bytes with U+201C/U+201D and
  // U+2014 (em dash); only the four single quotes are doubled.
  EXPECT_EQ(quoteScriptPath("\xE2\x80\x94\xE2\x80\x9C\xE2\x80\x9B"),
            "'\xE2\x80\x94\xE2\x80\x9C\xE2\x80\x9B\xE2\x80\x9B'");
  // A lone lead byte is kept as it is.
  EXPECT_EQ(quoteScriptPath("\xE2\x80"), "'\xE2\x80'");
}

// The paths of a plain profile, and as the script must quote them.
const std::string executable = "C:\\Users\\user\\AppData\\Local\\TREVALO\\TREVALO.exe";
const std::string directory = "C:\\Users\\user\\AppData\\Local\\TREVALO";
const std::string icon = "C:\\Users\\user\\AppData\\Local\\TREVALO\\TREVALO.ico";
const std::string quotedExecutable = "'C:\\Users\\user\\AppData\\Local\\TREVALO\\TREVALO.exe'";
const std::string quotedDirectory = "'C:\\Users\\user\\AppData\\Local\\TREVALO'";
const std::string quotedIcon = "'C:\\Users\\user\\AppData\\Local\\TREVALO\\TREVALO.ico'";

TEST(ShortcutScript, StartMenuOnlyWithoutDesktop) {
  std::string script = shortcutScript(executable, directory, icon, false);
  EXPECT_EQ(script, expectedScript(quotedExecutable, quotedDirectory, quotedIcon, false));
  EXPECT_TRUE(script.ends_with(";$s.Save();"));
}

TEST(ShortcutScript, DesktopPartFollowsDirectly) {
  std::string script = shortcutScript(executable, directory, icon, true);
  EXPECT_EQ(script, expectedScript(quotedExecutable, quotedDirectory, quotedIcon, true));
  EXPECT_TRUE(script.starts_with(shortcutScript(executable, directory, icon, false)));
  EXPECT_TRUE(script.ends_with(";$d.Save();"));
}

TEST(ShortcutScript, EveryPathIsQuoted) {
  std::string script = shortcutScript("C:\\O'Brien\\T.exe", "C:\\O’Brien", "C:\\x\\T.ico", true);
  EXPECT_EQ(script, expectedScript("'C:\\O''Brien\\T.exe'", "'C:\\O’’Brien'", "'C:\\x\\T.ico'", true));
}

TEST(ShortcutArguments, EightInOrderWithTheScriptLast) {
  EXPECT_EQ(shortcutArguments("$x=1;"),
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-ExecutionPolicy",
                                      "Bypass", "-Command", "$x=1;"}));
}

}  // namespace
