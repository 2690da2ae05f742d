// Reading a shortcut file back the way the shell reads it, for tests that
// check what a (stand-in) shortcut script saved.
#pragma once

#include <string>

// What a shortcut holds of what the installer's script sets.
struct ShortcutFields {
  // The item the shortcut opens, from its item ID list.
  std::string target;
  // The path GetPath gives, not resolved on the disk. Wine keeps it only in
  // the ANSI code page (the link's LocalBasePath): characters outside it
  // come back as '?', where Windows has the Unicode form as well.
  std::string path;
  std::string workingDirectory;
  std::string description;
  std::string iconPath;
  int iconIndex = -1;
};

// Loads `lnk` through IShellLinkW and IPersistFile; false when it cannot be
// loaded. COM must be initialised on the calling thread.
bool readShortcutFile(const std::string& lnk, ShortcutFields& out);

// True when every character of `text` survives the ANSI code page, so Wine
// gives a path of it back whole from GetPath.
bool survivesAnsiCodePage(const std::string& text);
