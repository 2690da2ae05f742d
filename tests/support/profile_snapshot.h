// What an install leaves in a user's profile, as sets of text lines a test
// can compare before and after: files, shortcut folders, registry values.
#pragma once

#include <windows.h>

#include <shlobj.h>

#include <set>
#include <string>

// Every file and folder below `root`, as "relative\path|size" for files and
// "relative\path\" for folders.
std::set<std::string> fileTree(const std::string& root);

// The names in one folder (not recursive).
std::set<std::string> folderEntries(const std::string& folder);

// Every key below HKEY_CURRENT_USER\`path` as "sub\key\" and every value as
// "sub\key\name=type:data" (string data as text, other data in hex).
std::set<std::string> registryTree(const std::string& path);

// The current user's known folder, or empty.
std::string knownFolderPath(REFKNOWNFOLDERID id);

// Writes a shortcut file the way the installer's script does (target,
// working directory, description, icon location). COM must be initialised.
bool createShortcut(const std::string& lnk, const std::string& target, const std::string& workingDirectory,
                    const std::string& description, const std::string& icon);

// Sets a string value, creating the key.
bool setRegistryString(const std::string& key, const std::string& name, const std::string& data);

// Deletes a key below HKEY_CURRENT_USER with everything in it (missing: fine).
void deleteRegistryTree(const std::string& key);

// Deletes a folder with everything in it (missing: fine).
void deleteTree(const std::string& folder);

// Writes a file with the given content.
bool writeFile(const std::string& path, const std::string& content);

// Copies a file.
bool copyFile(const std::string& from, const std::string& to);

// The items of `before` that are missing in `after` and those that are new,
// as one readable text for test failures.
std::string describeChange(const std::set<std::string>& before, const std::set<std::string>& after);
