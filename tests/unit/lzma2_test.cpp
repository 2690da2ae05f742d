// The LZMA2 decoder against streams the reference encoder (liblzma, through
// Python's lzma module) made: every chunk kind it writes, the literal and
// position bits at their limits, a window much smaller than the data, and
// the x86 branch filter; read whole and in pieces that end inside matches;
// cut short or with a byte changed, it must say so and never read or write
// outside its buffers (the native builds run it under the sanitizers).
#include "core/lzma2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/host_path.h"
#include "tests/support/icon_file.h"

using namespace trevalo;

namespace {

struct Case {
  std::string name;
  bool x86 = false;
  std::uint32_t dictionary = 0;
  std::string packed;
  std::string plain;
};

Case loadCase(const char* name) {
  Case c;
  c.name = name;
  std::string blob = readWholeFile(hostPath(std::string(TREVALO_LZMA2_VECTORS) + "/" + name + ".case"));
  EXPECT_GE(blob.size(), 12u) << name << ": the vector is missing";
  if (blob.size() < 12) return c;
  c.x86 = littleEndian(blob, 0, 4) & 1;
  c.dictionary = littleEndian(blob, 4, 4);
  std::size_t packedSize = littleEndian(blob, 8, 4);
  c.packed = blob.substr(12, packedSize);
  c.plain = blob.substr(12 + packedSize);
  return c;
}

const char* const caseNames[] = {"empty",         "short",        "prose",        "noise",
                                 "small_window",  "mixed_chunks", "literal_bits", "context_bits",
                                 "position_bits", "extreme",      "x86"};

// Two streams joined into one: the first's end marker dropped, so the
// second's first chunk resets the dictionary in the middle of the stream.
Case joined(const Case& first, const Case& second) {
  Case c;
  c.name = first.name + "+" + second.name;
  c.dictionary = std::max(first.dictionary, second.dictionary);
  c.packed = first.packed.substr(0, first.packed.empty() ? 0 : first.packed.size() - 1) + second.packed;
  c.plain = first.plain + second.plain;
  return c;
}

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Decodes `c` in pieces of the given sizes, taken in turn; false when the
// decoder fails. The end must follow the last byte exactly.
bool decodeInPieces(const Case& c, const std::vector<std::size_t>& pieces, std::string& out, bool& finished) {
  Lzma2Decoder decoder;
  if (!lzma2Start(decoder, bytes(c.packed), c.packed.size(), c.dictionary)) return false;
  out.assign(c.plain.size(), '\0');
  std::size_t done = 0;
  for (std::size_t i = 0; done < out.size(); ++i) {
    std::size_t piece = std::min(pieces[i % pieces.size()], out.size() - done);
    if (!lzma2Read(decoder, reinterpret_cast<unsigned char*>(out.data()) + done, piece)) return false;
    done += piece;
  }
  if (c.x86) x86Decode(reinterpret_cast<unsigned char*>(out.data()), out.size());
  finished = lzma2Finished(decoder);
  // Nothing is left to read.
  unsigned char extra = 0;
  return !lzma2Read(decoder, &extra, 1);
}

TEST(Lzma2, DecodesWhatTheReferenceEncoderMade) {
  std::vector<Case> all;
  for (const char* name : caseNames) all.push_back(loadCase(name));
  all.push_back(joined(loadCase("prose"), loadCase("small_window")));
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    for (const std::vector<std::size_t>& pieces :
         {std::vector<std::size_t>{1u << 30}, std::vector<std::size_t>{1, 3, 4096, 65537, 7}}) {
      std::string out;
      bool finished = false;
      ASSERT_TRUE(decodeInPieces(c, pieces, out, finished));
      EXPECT_TRUE(finished);
      EXPECT_TRUE(out == c.plain) << "first piece " << pieces[0];
    }
  }
}

// Read in place into a window larger than the stream, the window ends up
// holding the stream from its first byte, in pieces of any size, also past
// a dictionary reset inside the stream. Bytes that would not fit fail.
TEST(Lzma2, InPlaceTheWindowHoldsTheWholeStream) {
  for (const Case& c : {loadCase("mixed_chunks"), joined(loadCase("prose"), loadCase("mixed_chunks"))}) {
    SCOPED_TRACE(c.name);
    for (const std::vector<std::size_t>& pieces :
         {std::vector<std::size_t>{c.plain.size()}, std::vector<std::size_t>{1, 3, 4096, 65537, 7}}) {
      Lzma2Decoder decoder;
      ASSERT_TRUE(
          lzma2Start(decoder, bytes(c.packed), c.packed.size(), static_cast<std::uint32_t>(c.plain.size() + 1)));
      for (std::size_t done = 0, i = 0; done < c.plain.size(); ++i) {
        std::size_t piece = std::min(pieces[i % pieces.size()], c.plain.size() - done);
        ASSERT_TRUE(lzma2ReadInPlace(decoder, piece)) << "at " << done;
        done += piece;
      }
      EXPECT_TRUE(lzma2Finished(decoder));
      EXPECT_EQ(std::memcmp(decoder.window.get(), c.plain.data(), c.plain.size()), 0) << "first piece " << pieces[0];
    }
  }
  Case c = loadCase("mixed_chunks");
  Lzma2Decoder decoder;
  ASSERT_TRUE(lzma2Start(decoder, bytes(c.packed), c.packed.size(), static_cast<std::uint32_t>(c.plain.size())));
  EXPECT_TRUE(lzma2ReadInPlace(decoder, c.plain.size() - 1));
  EXPECT_FALSE(lzma2ReadInPlace(decoder, 1)) << "the last byte would bring the window round";
}

// The filter's decoding side gives back what went in, and changes calls
// and jumps (the vector's data is full of them), not other bytes.
TEST(Lzma2, X86FilterIsUndone) {
  Case c = loadCase("x86");
  ASSERT_TRUE(c.x86);
  Lzma2Decoder decoder;
  ASSERT_TRUE(lzma2Start(decoder, bytes(c.packed), c.packed.size(), c.dictionary));
  std::string filtered(c.plain.size(), '\0');
  ASSERT_TRUE(lzma2Read(decoder, reinterpret_cast<unsigned char*>(filtered.data()), filtered.size()));
  std::size_t changed = 0;
  for (std::size_t i = 0; i < filtered.size(); ++i) changed += filtered[i] != c.plain[i];
  EXPECT_GT(changed, filtered.size() / 50);
  x86Decode(reinterpret_cast<unsigned char*>(filtered.data()), filtered.size());
  EXPECT_TRUE(filtered == c.plain);
  // Fewer than five bytes hold no call to undo.
  unsigned char tail[4] = {0xE8, 1, 2, 3};
  x86Decode(tail, sizeof tail);
  EXPECT_EQ(std::memcmp(tail, "\xE8\x01\x02\x03", 4), 0);
}

// A stream cut short fails wherever the cut lies; a changed byte never
// passes as the original data. Neither may touch memory outside.
TEST(Lzma2, DamagedStreamsFail) {
  for (const char* name : {"prose", "noise", "small_window", "mixed_chunks", "x86"}) {
    Case c = loadCase(name);
    SCOPED_TRACE(name);
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{6}, c.packed.size() / 3, c.packed.size() - 2,
                            c.packed.size() - 1}) {
      Case shorter = c;
      shorter.packed.resize(cut);
      std::string out;
      bool finished = false;
      EXPECT_FALSE(decodeInPieces(shorter, {4096}, out, finished) && finished) << "cut at " << cut;
    }
    for (std::size_t i = 0; i < 40; ++i) {
      Case changed = c;
      std::size_t at = i * (c.packed.size() - 1) / 39;
      changed.packed[at] = static_cast<char>(changed.packed[at] ^ (1 << (i % 8)));
      std::string out;
      bool finished = false;
      bool decoded = decodeInPieces(changed, {65536}, out, finished) && finished;
      EXPECT_FALSE(decoded && out == c.plain) << "byte " << at << " changed";
    }
  }
}

// What the stream header may not claim: a chunk before any dictionary
// reset, properties beyond LZMA2's limits, data after the end marker.
TEST(Lzma2, ChunksThatBreakTheRulesFail) {
  Case c = loadCase("prose");
  // The prose is one LZMA chunk: said to be a byte longer than its range
  // decoder reads, with the end marker as that byte, it must fail.
  std::string padded = c.packed;
  ASSERT_EQ(static_cast<unsigned char>(padded[0]) & 0xE0u, 0xE0u);
  std::size_t chunk = (static_cast<std::size_t>(static_cast<unsigned char>(padded[3])) << 8 |
                       static_cast<unsigned char>(padded[4])) +
                      1;
  ASSERT_EQ(padded.size(), 6 + chunk + 1) << "one chunk and the end marker";
  // The end marker now counts as the chunk's last byte.
  padded[3] = static_cast<char>(chunk >> 8);
  padded[4] = static_cast<char>(chunk & 0xFF);
  const struct {
    const char* what;
    std::string packed;
  } cases[] = {
      {"no dictionary reset first", std::string("\x02\x00\x00"
                                                "A\x00",
                                                5)},
      {"LZMA chunk without properties", std::string("\x01\x00\x00"
                                                    "A"
                                                    "\x80\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00",
                                                    15)},
      {"lc + lp above 4", std::string("\xE0\x00\x00\x00\x05"
                                      "\x0D"
                                      "\x00\x00\x00\x00\x00\x00",
                                      12)},
      {"properties out of range", std::string("\xE0\x00\x00\x00\x05"
                                              "\xE1"
                                              "\x00\x00\x00\x00\x00\x00",
                                              12)},
      {"range coder not starting at zero", std::string("\xE0\x00\x00\x00\x05"
                                                       "\x5D"
                                                       "\x01\x00\x00\x00\x00\x00",
                                                       12)},
      {"unknown control byte", std::string("\x01\x00\x00"
                                           "A"
                                           "\x03\x00\x00"
                                           "B\x00",
                                           9)},
      {"data after the end", c.packed + std::string("\x00", 1)},
      {"a chunk longer than its data", padded},
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.what);
    Lzma2Decoder decoder;
    ASSERT_TRUE(lzma2Start(decoder, bytes(bad.packed), bad.packed.size(), 1 << 16));
    std::string out(bad.packed.size() > 100 ? c.plain.size() : 1, '\0');
    bool read = lzma2Read(decoder, reinterpret_cast<unsigned char*>(out.data()), out.size());
    EXPECT_FALSE(read && lzma2Finished(decoder));
  }
}

}  // namespace
