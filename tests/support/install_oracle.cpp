/*
 * Parses the embedded oracle text once, on first use, and answers the tests' questions from the
 * result. A line is a kind followed by its data; empty lines and lines starting with # are
 * skipped, and a line that doesn't fit ends the program with a message, so a broken oracle can't
 * pass for an expectation. The accessors then hand out the parsed items as references or build new
 * strings from them, filling in the install folder where the text has {dir}.
 */
#include "tests/support/install_oracle.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// installOracleText: tests/support/install_oracle.txt as one string, made
// when CMake configures (tests/support/CMakeLists.txt).
#include "install_oracle_text.h"

namespace {

struct Oracle {
  std::string folder;
  std::vector<std::string> files;
  std::string application;
  std::string uninstaller;
  std::string icon;
  std::string shortcut;
  std::string description;
  std::string key;
  std::vector<ExpectedValue> values;  // data with {dir} for the install folder
};

[[noreturn]] void malformed(std::string_view what, std::string_view line) {
  std::fprintf(stderr, "install_oracle.txt: %.*s: \"%.*s\"\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(line.size()), line.data());
  std::abort();
}

// Splits "word rest" at its first blank; false when there is none.
bool splitFirst(std::string_view line, std::string_view& word, std::string_view& rest) {
  std::size_t blank = line.find(' ');
  // A blank at the very start, or a first blank that ends the line, counts as none. Only the first
  // blank splits, so "icon My App.ico" gives "icon" and "My App.ico", and file names may hold
  // blanks.
  if (blank == std::string_view::npos || blank == 0 || blank + 1 == line.size()) return false;
  word = line.substr(0, blank);
  rest = line.substr(blank + 1);
  return true;
}

Oracle parse(std::string_view text) {
  Oracle oracle;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a newline. Without this test end + 1 would wrap to 0 and the loop
    // would read the same text for ever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    std::string_view kind, rest;
    if (!splitFirst(line, kind, rest)) malformed("no words after the kind", line);
    if (kind == "folder") {
      oracle.folder = rest;
    } else if (kind == "file") {
      std::string_view role, name;
      if (!splitFirst(rest, role, name)) malformed("a file without its name", line);
      std::string* slot = role == "application"   ? &oracle.application
                          : role == "uninstaller" ? &oracle.uninstaller
                          : role == "icon"        ? &oracle.icon
                                                  : nullptr;
      if (!slot) malformed("an unknown kind of file", line);
      // Together with the check for empty slots at the end, this makes files hold exactly three
      // names, in the order of the text.
      if (!slot->empty()) malformed("a second file of its kind", line);
      *slot = name;
      oracle.files.emplace_back(name);
    } else if (kind == "shortcut") {
      oracle.shortcut = rest;
    } else if (kind == "description") {
      oracle.description = rest;
    } else if (kind == "key") {
      oracle.key = rest;
    } else if (kind == "value") {
      std::string_view name, data;
      if (!splitFirst(rest, name, data)) malformed("a value without its data", line);
      oracle.values.push_back({std::string(name), std::string(data)});
    } else {
      malformed("an unknown kind", line);
    }
  }
  if (oracle.folder.empty() || oracle.application.empty() || oracle.uninstaller.empty() || oracle.icon.empty() ||
      oracle.shortcut.empty() || oracle.description.empty() || oracle.key.empty() || oracle.values.empty())
    malformed("an item missing", "folder, the three files, shortcut, description, key and value are all needed");
  return oracle;
}

// The static lives until the program ends, so the references handed out stay valid. The first call
// can come during static initialisation, through uninstallKey in install_support.cpp.
const Oracle& oracle() {
  static const Oracle parsed = parse(installOracleText);
  return parsed;
}

std::string withDir(std::string data, std::string_view installDir) {
  const std::string_view placeholder = "{dir}";
  for (std::size_t at = data.find(placeholder); at != std::string::npos; at = data.find(placeholder, at)) {
    data.replace(at, placeholder.size(), installDir);
    // Stepping over the inserted text keeps a folder that itself contains {dir} from being
    // replaced again without end.
    at += installDir.size();
  }
  return data;
}

}  // namespace

const std::string& expectedFolderName() { return oracle().folder; }

const std::vector<std::string>& expectedFiles() { return oracle().files; }

const std::string& expectedApplicationFile() { return oracle().application; }

const std::string& expectedUninstallerFile() { return oracle().uninstaller; }

const std::string& expectedIconFile() { return oracle().icon; }

std::vector<std::string> expectedFilesSorted() {
  std::vector<std::string> sorted = oracle().files;
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

const std::string& expectedShortcutName() { return oracle().shortcut; }

const std::string& expectedShortcutDescription() { return oracle().description; }

const std::string& expectedUninstallKey() { return oracle().key; }

std::string expectedUninstallSubkey() {
  const std::string_view hive = "HKCU\\";
  const std::string& key = oracle().key;
  // HKCU\Software\X becomes Software\X, the form the registry functions take next to
  // HKEY_CURRENT_USER; a key under another hive ends the program.
  if (key.compare(0, hive.size(), hive) != 0) malformed("a key outside HKCU", key);
  return key.substr(hive.size());
}

std::string expectedUninstallKeyName() {
  const std::string& key = oracle().key;
  // With no backslash, npos + 1 is 0 and the whole key is returned.
  return key.substr(key.find_last_of('\\') + 1);
}

std::vector<ExpectedValue> expectedUninstallValues(std::string_view installDir) {
  std::vector<ExpectedValue> values = oracle().values;
  // Moves from the copy made above, so the parsed oracle keeps its {dir} for the next call.
  for (ExpectedValue& value : values) value.data = withDir(std::move(value.data), installDir);
  return values;
}

std::string expectedUninstallValue(std::string_view name, std::string_view installDir) {
  for (const ExpectedValue& value : oracle().values)
    if (value.name == name) return withDir(value.data, installDir);
  malformed("no such uninstall value", name);
}

std::string expectedScript(const std::string& quotedExecutable, const std::string& quotedDir,
                           const std::string& quotedIcon, bool desktop) {
  // The name and description go between single quotes as they are, whereas the three paths arrive
  // already quoted by the caller. A single quote within either would end the PowerShell string
  // early.
  const std::string link = "'" + expectedShortcutName() + "'";
  const std::string description = "'" + expectedShortcutDescription() + "'";
  std::string script = "$ErrorActionPreference='Stop';$ws=New-Object -ComObject WScript.Shell;";
  script += "$programs=[Environment]::GetFolderPath('Programs');$start=Join-Path $programs " + link;
  script += ";$s=$ws.CreateShortcut($start);$s.TargetPath=" + quotedExecutable;
  script += ";$s.WorkingDirectory=" + quotedDir;
  script += ";$s.Description=" + description + ";$s.IconLocation=" + quotedIcon;
  script += ";$s.Save();";
  // The Start-menu part comes first in either case; the desktop part reuses its $ws, so it can't
  // stand alone.
  if (!desktop) return script;
  script += "$desk=[Environment]::GetFolderPath('Desktop');$dp=Join-Path $desk " + link;
  script += ";$d=$ws.CreateShortcut($dp);$d.TargetPath=" + quotedExecutable;
  script += ";$d.WorkingDirectory=" + quotedDir;
  script += ";$d.Description=" + description + ";$d.IconLocation=" + quotedIcon;
  script += ";$d.Save();";
  return script;
}
