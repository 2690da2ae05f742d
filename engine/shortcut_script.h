// The PowerShell script that creates the shortcuts, and the arguments that
// run it. Paths go into the script as single-quoted PowerShell strings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trevalo {

// A path as a single-quoted PowerShell string: every single quote doubled,
// then one single quote before and one after. PowerShell ends a
// single-quoted string at the typographic quotes U+2018, U+2019, U+201A and
// U+201B as well, so each of those is doubled too (as itself); a path such
// as C:\Users\O’Brien must not end the string and run the rest as script.
std::string quoteScriptPath(std::string_view path);

// The whole script: the Start-menu shortcut, and the desktop shortcut behind
// it when `desktop` is set. Target, working directory and icon come from the
// three paths.
std::string shortcutScript(std::string_view executable, std::string_view directory, std::string_view icon,
                           bool desktop);

// The arguments of powershell.exe that run `script` hidden, without profile
// and without asking anything.
std::vector<std::string> shortcutArguments(const std::string& script);

}  // namespace trevalo
