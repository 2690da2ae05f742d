// Paths of build files, which CMake hands to the tests as host (Unix) paths.
#pragma once

#include <string>

// The path as the test program sees it: under Wine the host's "/" is drive
// Z:, so /work/x becomes Z:\work\x; natively it stays as it is.
inline std::string hostPath(std::string path) {
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') {
    for (char& c : path)
      if (c == '/') c = '\\';
    return "Z:" + path;
  }
#endif
  return path;
}
