#include "core/sha256.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define TREVALO_SHA_EXTENSIONS 1
#endif

namespace trevalo {

namespace {

constexpr std::uint32_t roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

std::uint32_t rotateRight(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Folds one 64-byte block into the running state.
void compress(std::uint32_t state[8], const std::uint8_t* block) {
  std::uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = static_cast<std::uint32_t>(block[4 * i]) << 24 | static_cast<std::uint32_t>(block[4 * i + 1]) << 16 |
           static_cast<std::uint32_t>(block[4 * i + 2]) << 8 | static_cast<std::uint32_t>(block[4 * i + 3]);
  for (int i = 16; i < 64; ++i) {
    std::uint32_t s0 = rotateRight(w[i - 15], 7) ^ rotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
    std::uint32_t s1 = rotateRight(w[i - 2], 17) ^ rotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t t1 = h + (rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25)) + ((e & f) ^ (~e & g)) +
                       roundConstants[i] + w[i];
    std::uint32_t t2 = (rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

// Folds `count` consecutive 64-byte blocks into the running state.
void compressBlocks(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) compress(state, blocks + 64 * i);
}

#ifdef TREVALO_SHA_EXTENSIONS

// Whether the processor has the SHA extensions and the SSSE3 and SSE4.1
// instructions used around them.
bool processorHasShaExtensions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSSE3) || !(c & bit_SSE4_1)) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & bit_SHA) != 0;
}

// compressBlocks with the processor's SHA instructions, several times faster
// than the portable rounds. The instructions keep the state as the word
// pairs ABEF and CDGH, and each sha256rnds2 runs two rounds; the message
// schedule goes four words at a time (sha256msg1 adds sigma0 of the word
// after, sha256msg2 sigma1 of the word two before). The stack is realigned
// on entry: 32-bit Windows starts threads with 4-byte alignment, and the
// SSE instructions fault on the compiler's 16-byte-aligned spills otherwise.
__attribute__((target("sha,sse4.1,ssse3"), force_align_arg_pointer)) void compressBlocksWithShaExtensions(
    std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count) {
  const __m128i bigEndian = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, hgfe, 8);
  __m128i cdgh = _mm_blend_epi16(hgfe, cdab, 0xF0);

  for (std::size_t block = 0; block < count; ++block) {
    const auto* in = reinterpret_cast<const __m128i*>(blocks + 64 * block);
    __m128i abefBefore = abef, cdghBefore = cdgh;
    // words[g % 4] holds message words 4g .. 4g+3.
    __m128i words[4];
    for (int g = 0; g < 4; ++g) words[g] = _mm_shuffle_epi8(_mm_loadu_si128(in + g), bigEndian);
    for (int g = 0; g < 16; ++g) {
      __m128i wk = _mm_add_epi32(words[g % 4],
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundConstants + 4 * g)));
      // After two rounds the old ABEF is the new CDGH, so the two swap roles.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
      if (g < 12) {
        // Words 4g+16 .. 4g+19 from words 4g .. 4g+15.
        __m128i next = _mm_sha256msg1_epu32(words[g % 4], words[(g + 1) % 4]);
        next = _mm_add_epi32(next, _mm_alignr_epi8(words[(g + 3) % 4], words[(g + 2) % 4], 4));
        words[g % 4] = _mm_sha256msg2_epu32(next, words[(g + 3) % 4]);
      }
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }

  __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#endif

using Fold = void (*)(std::uint32_t*, const std::uint8_t*, std::size_t);

Fold foldFor(bool useExtensions) {
#ifdef TREVALO_SHA_EXTENSIONS
  if (useExtensions) return compressBlocksWithShaExtensions;
#else
  (void)useExtensions;
#endif
  return compressBlocks;
}

Sha256Stream start() {
  return {{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19}, {}, 0, 0};
}

void add(Sha256Stream& stream, std::string_view data, Fold fold) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  std::size_t size = data.size();
  stream.length += size;
  if (stream.pendingSize > 0) {
    std::size_t taken = std::min(size, 64 - stream.pendingSize);
    std::memcpy(stream.pending + stream.pendingSize, bytes, taken);
    stream.pendingSize += taken;
    bytes += taken;
    size -= taken;
    if (stream.pendingSize < 64) return;
    fold(stream.state, stream.pending, 1);
    stream.pendingSize = 0;
  }
  // Whole blocks straight from the caller's bytes, without a copy.
  std::size_t whole = size / 64;
  fold(stream.state, bytes, whole);
  stream.pendingSize = size - whole * 64;
  std::memcpy(stream.pending, bytes + whole * 64, stream.pendingSize);
}

Sha256Digest finish(Sha256Stream& stream, Fold fold) {
  // The tail, a 1 bit, zeros, and the length in bits as 64-bit big-endian:
  // one block, or two when the tail leaves fewer than 9 bytes of room.
  std::uint8_t last[128] = {};
  std::size_t tail = stream.pendingSize;
  std::memcpy(last, stream.pending, tail);
  last[tail] = 0x80;
  std::size_t blocks = tail + 9 <= 64 ? 1 : 2;
  std::uint64_t bits = stream.length * 8;
  for (int i = 0; i < 8; ++i) last[blocks * 64 - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  fold(stream.state, last, blocks);

  Sha256Digest digest;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(stream.state[i] >> (24 - 8 * j));
  return digest;
}

Sha256Digest digestOf(std::string_view data, bool useExtensions) {
  Fold fold = foldFor(useExtensions);
  Sha256Stream stream = start();
  add(stream, data, fold);
  return finish(stream, fold);
}

}  // namespace

namespace {

// Asked once, before main runs, so no thread races the first look.
#ifdef TREVALO_SHA_EXTENSIONS
const bool useExtensions = processorHasShaExtensions();
#else
const bool useExtensions = false;
#endif

}  // namespace

Sha256Digest sha256(std::string_view data) { return digestOf(data, useExtensions); }

Sha256Digest sha256Portable(std::string_view data) { return digestOf(data, false); }

Sha256Stream sha256Start() { return start(); }

void sha256Add(Sha256Stream& stream, std::string_view data) { add(stream, data, foldFor(useExtensions)); }

Sha256Digest sha256Finish(Sha256Stream& stream) { return finish(stream, foldFor(useExtensions)); }

}  // namespace trevalo
