// A digest as the tests print and compare it: 64 lower-case hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>

#include "core/sha256.h"

using namespace trevalo;

inline std::string sha256Hex(const Sha256Digest& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t byte : digest) {
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}
