// SHA-256 (FIPS 180-4) of a byte buffer held whole in memory, or of bytes
// that arrive in pieces.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace trevalo {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Uses the processor's SHA instructions when it has them (x86 only).
Sha256Digest sha256(std::string_view data);

// The same digest from the portable rounds alone, whatever the processor
// has: the tests check both ways against each other.
Sha256Digest sha256Portable(std::string_view data);

// A digest in the making, for bytes that arrive in pieces (a file read a
// buffer at a time, so it need not be held whole): sha256Start, then
// sha256Add for each piece in order, then sha256Finish once.
struct Sha256Stream {
  std::uint32_t state[8];
  std::uint8_t pending[64];  // the start of a block not yet folded in
  std::size_t pendingSize;
  std::uint64_t length;  // bytes added in all
};
Sha256Stream sha256Start();
void sha256Add(Sha256Stream& stream, std::string_view data);
Sha256Digest sha256Finish(Sha256Stream& stream);

}  // namespace trevalo
