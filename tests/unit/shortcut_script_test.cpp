#include "engine/shortcut_script.h"

#include <gtest/gtest.h>

#include <string>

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
  EXPECT_EQ(quoteScriptPath("\xE2\x80\x94\xE2\x80\x9C\xE2\x80\x9B"), "'\xE2\x80\x94\xE2\x80\x9C\xE2\x80\x9B\xE2\x80\x9B'");
  // A lone lead byte is kept as it is.
  EXPECT_EQ(quoteScriptPath("\xE2\x80"), "'\xE2\x80'");
}

const std::string startMenuPart =
    "$ErrorActionPreference='Stop';$ws=New-Object -ComObject WScript.Shell;$programs=[Environment]::GetFolderPath("
    "'Programs');$start=Join-Path $programs 'TREVALO.lnk';$s=$ws.CreateShortcut($start);$s.TargetPath='C:\\Users\\"
    "user\\AppData\\Local\\TREVALO\\TREVALO.exe';$s.WorkingDirectory='C:\\Users\\user\\AppData\\Local\\TREVALO';$s."
    "Description='TREVALO — европейская рулетка';$s.IconLocation='C:\\Users\\user\\AppData\\Local\\TREVALO\\TREVALO."
    "ico';$s.Save();";
const std::string desktopPart =
    "$desk=[Environment]::GetFolderPath('Desktop');$dp=Join-Path $desk 'TREVALO.lnk';$d=$ws.CreateShortcut($dp);$d."
    "TargetPath='C:\\Users\\user\\AppData\\Local\\TREVALO\\TREVALO.exe';$d.WorkingDirectory='C:\\Users\\user\\AppData"
    "\\Local\\TREVALO';$d.Description='TREVALO — европейская рулетка';$d.IconLocation='C:\\Users\\user\\AppData\\Local"
    "\\TREVALO\\TREVALO.ico';$d.Save();";

TEST(ShortcutScript, StartMenuOnlyWithoutDesktop) {
  EXPECT_EQ(shortcutScript("C:\\Users\\user\\AppData\\Local\\TREVALO\\TREVALO.exe",
                           "C:\\Users\\user\\AppData\\Local\\TREVALO",
                           "C:\\Users\\user\\AppData\\Local\\TREVALO\\TREVALO.ico", false),
            startMenuPart);
}

TEST(ShortcutScript, DesktopPartFollowsDirectly) {
  EXPECT_EQ(shortcutScript("C:\\Users\\user\\AppData\\Local\\TREVALO\\TREVALO.exe",
                           "C:\\Users\\user\\AppData\\Local\\TREVALO",
                           "C:\\Users\\user\\AppData\\Local\\TREVALO\\TREVALO.ico", true),
            startMenuPart + desktopPart);
}

TEST(ShortcutScript, EveryPathIsQuoted) {
  std::string script = shortcutScript("C:\\O'Brien\\T.exe", "C:\\O’Brien", "C:\\x\\T.ico", true);
  EXPECT_EQ(script,
            "$ErrorActionPreference='Stop';$ws=New-Object -ComObject WScript.Shell;$programs=[Environment]::"
            "GetFolderPath('Programs');$start=Join-Path $programs 'TREVALO.lnk';$s=$ws.CreateShortcut($start);$s."
            "TargetPath='C:\\O''Brien\\T.exe';$s.WorkingDirectory='C:\\O’’Brien';$s.Description='TREVALO — "
            "европейская рулетка';$s.IconLocation='C:\\x\\T.ico';$s.Save();$desk=[Environment]::GetFolderPath("
            "'Desktop');$dp=Join-Path $desk 'TREVALO.lnk';$d=$ws.CreateShortcut($dp);$d.TargetPath='C:\\O''Brien\\"
            "T.exe';$d.WorkingDirectory='C:\\O’’Brien';$d.Description='TREVALO — европейская рулетка';$d."
            "IconLocation='C:\\x\\T.ico';$d.Save();");
}

TEST(ShortcutArguments, EightInOrderWithTheScriptLast) {
  EXPECT_EQ(shortcutArguments("$x=1;"),
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-ExecutionPolicy",
                                      "Bypass", "-Command", "$x=1;"}));
}

}  // namespace
