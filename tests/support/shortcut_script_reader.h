// Reads the shortcut script the installer hands to powershell.exe, so the
// stand-in powershell.exe can do what it asks. Only the installer's own
// shape is read (a prelude, then for each shortcut a known folder, a file
// name, its four properties and a save); anything else is refused, so a
// malformed script can never pass for one that worked. Pure logic: it also
// builds natively.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

using namespace trevalo;

// One shortcut file the script saves.
struct ScriptShortcut {
  std::string folder;  // the known folder: "Programs" or "Desktop"
  std::string name;    // the file name joined to it, e.g. "TREVALO.lnk"
  std::string targetPath;
  std::string workingDirectory;
  std::string description;
  std::string iconLocation;
};

// Reads one single-quoted PowerShell string at the start of `text` the way
// PowerShell does: it opens with a single quote or one of U+2018..U+201B,
// any of those five followed by another stands for the second one, and the
// first one followed by something else closes it. On success *value is the
// string's content and *length the bytes it took, quotes included.
[[nodiscard]] MaybeError readQuotedString(std::string_view text, std::string& value, std::size_t& length);

// The script argument of a powershell.exe command line: the one argument
// after "-Command", which must be the last. `arguments` leaves out the
// program's own name.
[[nodiscard]] MaybeError scriptArgument(const std::vector<std::string>& arguments, std::string& script);

// Every shortcut `script` saves, in order; an error, and nothing in *out,
// when the script is not of the installer's shape or saves nothing.
[[nodiscard]] MaybeError readShortcutScript(std::string_view script, std::vector<ScriptShortcut>& out);
