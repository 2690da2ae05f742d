// What the fuzz targets share: a check that stops the run with the input
// kept, splitting an input into fields, and a UTF-8 reference decoder
// written apart from engine/text.cpp so the two are compared, not copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// libFuzzer (or the replay driver) keeps the input that made this abort.
inline void fuzzCheck(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline std::string_view inputText(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The input cut at every NUL byte: fields that can never hold a NUL, as no
// Windows string can.
inline std::vector<std::string> nulSeparatedFields(std::string_view input) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = input.find('\0', start);
    fields.emplace_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fields;
}

// Decodes the sequence at the front of text the plain way: take the length
// the lead byte announces, gather the continuation bits, then reject what
// the gathered value rules out (overlong, surrogate, past U+10FFFF).
// Returns the length, 0 when no valid sequence starts there.
inline std::size_t referenceSequence(std::string_view text, char32_t& codePoint) {
  if (text.empty()) return 0;
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t lead = byte(0);
  std::size_t length;
  char32_t value;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  codePoint = value;
  return length;
}

// Where the characters of text begin, as the program counts them: every
// valid sequence is one character, every other byte one by itself. The
// last entry is text.size().
inline std::vector<std::size_t> characterStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  std::size_t at = 0;
  while (at < text.size()) {
    starts.push_back(at);
    char32_t ignored;
    std::size_t n = referenceSequence(text.substr(at), ignored);
    at += n == 0 ? 1 : n;
  }
  starts.push_back(text.size());
  return starts;
}
