// ptr, fromUtf16 and validSequenceLength against the reference decoder on
// arbitrary bytes: null exactly for text with a NUL; otherwise every valid
// sequence becomes its code point, every other byte one U+FFFD, one 0 unit
// at the end; valid UTF-16 out; valid text comes back unchanged through
// fromUtf16, and arbitrary 16-bit units come back from UTF-8 through ptr.
#include <cstdint>
#include <vector>

#include "core/text.h"
#include "tests/fuzz/fuzz_support.h"

using namespace trevalo;

namespace {

void appendUnits(std::vector<std::uint32_t>& units, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    units.push_back(0xD800 + (c >> 10));
    units.push_back(0xDC00 + (c & 0x3FF));
  } else {
    units.push_back(c);
  }
}

// Written from the format's definition, not from the program's encoder it
// checks: the length follows from how many bits the code point needs, each
// continuation byte takes six bits from the end, and the lead byte gets the
// length's marker and what is left.
void appendUtf8(std::string& out, char32_t c) {
  int bits = 0;
  for (char32_t rest = c; rest != 0; rest >>= 1) ++bits;
  std::size_t length = bits <= 7 ? 1 : bits <= 11 ? 2 : bits <= 16 ? 3 : 4;
  static constexpr unsigned char marker[] = {0, 0x00, 0xC0, 0xE0, 0xF0};
  char bytes[4];
  for (std::size_t i = length - 1; i > 0; --i) {
    bytes[i] = static_cast<char>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  bytes[0] = static_cast<char>(marker[length] | c);
  out.append(bytes, length);
}

bool isValidUtf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t ignored;
    std::size_t n = referenceSequence(text.substr(at), ignored);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

void checkPtr(std::string_view text) {
  auto wide = ptr(text);
  bool hasNul = text.find('\0') != std::string_view::npos;
  fuzzCheck(!wide == hasNul, "ptr gives null exactly for text holding a NUL byte");

  // What the conversion must give, from the reference decoder, and the
  // text fromUtf16 must give back: every invalid byte as U+FFFD.
  std::vector<std::uint32_t> expected;
  std::string repaired;
  std::size_t invalidBytes = 0, replacementCharacters = 0;
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = 0;
    std::size_t n = referenceSequence(text.substr(at), c);
    fuzzCheck(validSequenceLength(text.substr(at)) == n, "validSequenceLength agrees with the reference decoder");
    if (n == 0) {
      c = 0xFFFD;
      n = 1;
      ++invalidBytes;
    } else if (c == 0xFFFD) {
      ++replacementCharacters;
    }
    appendUnits(expected, c);
    appendUtf8(repaired, c);
    at += n;
  }
  fuzzCheck(isUtf8(text) == isValidUtf8(text), "isUtf8 agrees with the reference decoder");
  fuzzCheck(!isUtf8(text) || isUtf8(text, true), "whole UTF-8 stays UTF-8 when the end may be cut");
  if (hasNul) return;

  std::size_t count = 0;
  std::size_t fffd = 0;
  for (;; ++count) {
    std::uint32_t unit = static_cast<std::uint32_t>(wide[count]);
    if (unit == 0) break;
    fuzzCheck(count < expected.size(), "no more units than the reference gives");
    fuzzCheck(unit == expected[count], "each unit is the reference's unit");
    fuzzCheck(unit <= 0xFFFF, "units are 16 bits");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      std::uint32_t next = static_cast<std::uint32_t>(wide[count + 1]);
      fuzzCheck(next >= 0xDC00 && next <= 0xDFFF, "a high surrogate is followed by a low one");
      ++count;
    } else {
      fuzzCheck(!(unit >= 0xDC00 && unit <= 0xDFFF), "no low surrogate stands alone");
    }
    if (unit == 0xFFFD) ++fffd;
  }
  fuzzCheck(count == expected.size(), "the 0 unit comes right after the last character");
  fuzzCheck(fffd == invalidBytes + replacementCharacters, "one U+FFFD per byte outside a valid sequence");

  std::string back = fromUtf16(wide.get());
  fuzzCheck(back == repaired, "fromUtf16 gives the text with every invalid byte as U+FFFD");
  if (invalidBytes == 0) fuzzCheck(back == text, "valid text survives the round trip unchanged");
}

// The input as 16-bit units (little end first): fromUtf16 must give valid
// UTF-8, and ptr must turn it back into the same units with every unpaired
// surrogate as U+FFFD.
void checkFromUtf16(std::string_view bytes) {
  std::vector<wchar_t> units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    units.push_back(
        static_cast<wchar_t>(static_cast<std::uint8_t>(bytes[i]) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8)));
  std::string utf8 = fromUtf16(units.data(), units.size());
  fuzzCheck(isValidUtf8(utf8), "fromUtf16 gives valid UTF-8");

  std::vector<std::uint32_t> expected;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t u = static_cast<std::uint32_t>(units[i]) & 0xFFFF;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size()) {
      std::uint32_t next = static_cast<std::uint32_t>(units[i + 1]) & 0xFFFF;
      if (next >= 0xDC00 && next <= 0xDFFF) {
        expected.push_back(u);
        expected.push_back(next);
        ++i;
        continue;
      }
    }
    expected.push_back(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
  }
  bool hasZero = false;
  for (std::uint32_t u : expected) hasZero = hasZero || u == 0;
  auto wide = ptr(utf8);
  fuzzCheck(!wide == hasZero, "a 0 unit comes back as a NUL byte, which ptr refuses");
  if (!wide) return;
  for (std::size_t i = 0; i < expected.size(); ++i)
    fuzzCheck(static_cast<std::uint32_t>(wide[i]) == expected[i], "units survive the round trip through UTF-8");
  fuzzCheck(wide[expected.size()] == 0, "and end where they ended");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = inputText(data, size);
  checkPtr(input);
  checkFromUtf16(input);
  return 0;
}
