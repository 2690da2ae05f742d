#include "core/text.h"

#include <cstdint>
#include <vector>

namespace trevalo {

namespace {

// Decodes the valid sequence at the front of text. Returns its length
// (0 when invalid) and stores the code point.
std::size_t decode(std::string_view text, char32_t& codePoint) {
  if (text.empty()) return 0;
  // Where char is signed, a byte such as 0xC3 would be negative and pass the ASCII test below; the
  // cast prevents that.
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t lead = byte(0);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  std::size_t length;
  char32_t value;
  // Second-byte ranges exclude overlong forms, surrogates and values past U+10FFFF.
  std::uint8_t low = 0x80, high = 0xBF;
  // 0xC0 and 0xC1 could only spell values below 0x80, so they end in the rejecting branch together
  // with stray continuation bytes and leads above 0xF4.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    std::uint8_t b = byte(i);
    std::uint8_t lo = i == 1 ? low : 0x80;
    std::uint8_t hi = i == 1 ? high : 0xBF;
    if (b < lo || b > hi) return 0;
    // Each continuation byte adds six bits: for E2 82 AC the value goes 0x02, 0x82, 0x20AC.
    value = (value << 6) | (b & 0x3F);
  }
  codePoint = value;
  return length;
}

bool isUnicodeSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::size_t validSequenceLength(std::string_view text) {
  char32_t ignored;
  return decode(text, ignored);
}

std::unique_ptr<wchar_t[]> ptr(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return nullptr;
  std::vector<wchar_t> units;
  units.reserve(text.size() + 1);
  while (!text.empty()) {
    char32_t c = 0;
    std::size_t n = decode(text, c);
    if (n == 0) {
      c = 0xFFFD;
      // Skipping a single byte lets decoding resume at the next one: E2 41 gives U+FFFD and then
      // "A", so the letter survives.
      n = 1;
    }
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600 here; its upper bits 0x3D give D83D and its low ten bits 0x200 give
      // DE00.
      c -= 0x10000;
      units.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
      units.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
    } else {
      units.push_back(static_cast<wchar_t>(c));
    }
    text.remove_prefix(n);
  }
  units.push_back(0);
  auto buffer = std::make_unique<wchar_t[]>(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) buffer[i] = units[i];
  return buffer;
}

std::string fromUtf16(const wchar_t* units, std::size_t count) {
  std::string out;
  out.reserve(count);
  auto put = [&](char32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  for (std::size_t i = 0; i < count; ++i) {
    char32_t u = static_cast<char32_t>(units[i]) & 0xFFFF;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      char32_t next = static_cast<char32_t>(units[i + 1]) & 0xFFFF;
      if (next >= 0xDC00 && next <= 0xDFFF) {
        put(0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
        // The low surrogate is used up as well; the loop's own step then moves past the pair.
        ++i;
        continue;
      }
    }
    put(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
  }
  return out;
}

std::string fromUtf16(const wchar_t* zeroTerminated) {
  std::size_t count = 0;
  // Null leaves count at 0, so the other overload reads nothing and returns an empty string.
  if (zeroTerminated)
    while (zeroTerminated[count] != 0) ++count;
  return fromUtf16(zeroTerminated, count);
}

bool isUtf8(std::string_view text, bool mayEndCut) {
  while (!text.empty()) {
    std::size_t n = validSequenceLength(text);
    if (n == 0) break;
    text.remove_prefix(n);
  }
  if (text.empty()) return true;
  // A cut character has at most three bytes left, so a longer rest holds a real error.
  if (!mayEndCut || text.size() > 3) return false;
  // The rest is the start of a character when some continuation completes
  // it: 0x80, 0x90 and 0xA0 between them suit every lead's second byte.
  for (char second : {'\x80', '\x90', '\xA0'}) {
    std::string completed(text);
    // Just a lone lead lacks its second byte. E0 fails with 80 and 90 but passes with A0; E2 82
    // already has its own and is merely padded.
    if (completed.size() == 1) completed += second;
    completed.resize(4, '\x80');
    if (validSequenceLength(completed) > text.size()) return true;
  }
  return false;
}

std::string_view cutCharacters(std::string_view text, std::size_t limit) {
  std::size_t at = 0;
  for (std::size_t chars = 0; chars < limit && at < text.size(); ++chars) {
    std::size_t n = validSequenceLength(text.substr(at));
    at += n == 0 ? 1 : n;
  }
  return text.substr(0, at);
}

std::string_view trimSpace(std::string_view text) {
  // Strip from the front one character at a time.
  while (!text.empty()) {
    char32_t c = 0;
    std::size_t n = decode(text, c);
    if (n == 0 || !isUnicodeSpace(c)) break;
    text.remove_prefix(n);
  }
  // From the back: find the start of the last character (at most 4 bytes back).
  while (!text.empty()) {
    bool stripped = false;
    for (std::size_t n = 1; n <= 4 && n <= text.size(); ++n) {
      char32_t c = 0;
      std::string_view tail = text.substr(text.size() - n);
      // The tail must be one whole character: for a final E3 80 80, lengths 1 and 2 start on a
      // continuation byte and fail, and 3 matches. If no length fits, the invalid ending stays.
      if (decode(tail, c) == n) {
        if (isUnicodeSpace(c)) {
          text.remove_suffix(n);
          stripped = true;
        }
        break;
      }
    }
    if (!stripped) break;
  }
  return text;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  // An empty match would never move the search forward, and the loop below would not end.
  if (from.empty()) return std::string(text);
  std::size_t at = 0;
  // The search resumes behind the match in the source, so inserted text is not searched again:
  // replacing "a" by "aa" ends.
  for (std::size_t hit; (hit = text.find(from, at)) != std::string_view::npos; at = hit + from.size()) {
    out.append(text.substr(at, hit - at));
    out.append(to);
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace trevalo
