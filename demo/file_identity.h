// Comparing paths as files rather than as text.
#pragma once

#include <string>

namespace trevalo {

// The full path of `path` (GetFullPathNameW); the text unchanged on failure.
std::string fullPath(const std::string& path);

// True when both paths name the same file or folder. When both exist they
// are compared by volume and file index, so case, short 8.3 names and ".."
// do not matter; otherwise by their full paths, ignoring case.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace trevalo
