// What an install leaves behind, as the tests expect it: the install folder,
// its files, the shortcut and the uninstall entry, read from
// tests/support/install_oracle.txt (the same text the end-to-end test
// reads), never from the installer's own tables. Pure: built natively and
// for Windows alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ExpectedValue {
  std::string name;
  std::string data;
};

// The install folder's name below LOCALAPPDATA ("TREVALO").
const std::string& expectedFolderName();

// The files the install puts into its folder, in the order it installs them.
const std::vector<std::string>& expectedFiles();
// The same three by what they are.
const std::string& expectedApplicationFile();
const std::string& expectedUninstallerFile();
const std::string& expectedIconFile();
// The same, sorted by name, as a directory listing gives them.
std::vector<std::string> expectedFilesSorted();

// The shortcut's file name and the description it carries.
const std::string& expectedShortcutName();
const std::string& expectedShortcutDescription();

// The uninstall entry's key as reg.exe names it ("HKCU\\Software\\...") and
// the same below HKEY_CURRENT_USER.
const std::string& expectedUninstallKey();
std::string expectedUninstallSubkey();
// The key's own name, its last part ("TREVALO"), as a listing of the
// Uninstall key shows it.
std::string expectedUninstallKeyName();

// The seven values of the uninstall entry, in the order they are written,
// for an install in `installDir`.
std::vector<ExpectedValue> expectedUninstallValues(std::string_view installDir);
// The data of the one value `name` for an install in `installDir` (values
// that hold no path need none). A name the entry does not have ends the
// program: the test asks for something no install writes.
std::string expectedUninstallValue(std::string_view name, std::string_view installDir = "");

// The shortcut script the install must pass, written out from its fixed
// pieces with the three paths as the test quotes them by hand.
std::string expectedScript(const std::string& quotedExecutable, const std::string& quotedDir,
                           const std::string& quotedIcon, bool desktop);
