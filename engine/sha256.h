// SHA-256 (FIPS 180-4) of a byte buffer held whole in memory.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

using Sha256Digest = std::array<std::uint8_t, 32>;

// Uses the processor's SHA instructions when it has them (x86 only).
Sha256Digest sha256(std::string_view data);

// The same digest from the portable rounds alone, whatever the processor
// has: the tests check both ways against each other.
Sha256Digest sha256Portable(std::string_view data);

// The digest as 64 lower-case hexadecimal digits.
std::string sha256Hex(const Sha256Digest& digest);
