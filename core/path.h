// Windows path handling on plain strings, so it behaves the same in the
// installer and in native tests.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace trevalo {

// Joins the non-empty parts with one backslash between them and normalises
// the result with cleanPath. Parts are taken exactly as given (a trailing
// blank stays part of its element).
std::string joinPath(std::initializer_list<std::string_view> parts);

// Normalises a Windows path: forward slashes become backslashes, repeated
// separators collapse, "." elements go, ".." removes the element before it
// (at a root it is dropped; at the front of a relative path it stays). The
// volume ("C:", "\\server\share" or a bare "\\server") keeps its letters as
// written; a UNC volume always ends in one backslash. An empty result is ".".
// Cleaning a cleaned path changes nothing.
std::string cleanPath(std::string_view path);

// The last element of a path ("reg.exe" for "C:\Windows\reg.exe"); the
// whole text when it has no separator.
std::string_view lastElement(std::string_view path);

// True when the path names its place whatever the current drive and folder:
// a drive with its root ("C:\", "C:/") or a UNC name ("\\server\share",
// "\\?\C:\"). A path relative to the current folder ("AppData", ".\x"),
// to the current drive's root ("\x") or to a drive's current folder
// ("C:x") is not, nor is one that starts with a blank.
bool isAbsolutePath(std::string_view path);

// True when the path names a directory or drive, not just a bare file name:
// it holds a separator or a drive colon.
bool hasDirectoryPart(std::string_view path);

}  // namespace trevalo
