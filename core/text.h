// Text conversion between the program's UTF-8 strings and the UTF-16 that
// Windows takes, and the character count used when an error quotes output.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace trevalo {

// Converts UTF-8 text into a new NUL-terminated UTF-16 buffer for one Windows
// call. Every valid UTF-8 sequence becomes its code point (a surrogate pair
// above U+FFFF); every byte that is not part of a valid sequence becomes one
// U+FFFD. Text holding a NUL byte yields null, which callers pass on unchanged
// so the Windows call sees no string at all rather than a truncated one.
// (wchar_t is 16 bits on Windows; native builds keep one unit per wchar_t.)
std::unique_ptr<wchar_t[]> ptr(std::string_view text);

// Converts UTF-16 units into UTF-8; an unpaired surrogate becomes U+FFFD.
std::string fromUtf16(const wchar_t* units, std::size_t count);
std::string fromUtf16(const wchar_t* zeroTerminated);

// Length in bytes of the valid UTF-8 sequence that starts text[0], or 0 when
// text[0] does not start one (overlong forms, encoded surrogates, code points
// above U+10FFFF, truncated sequences and stray continuation bytes).
std::size_t validSequenceLength(std::string_view text);

// Whether text is UTF-8 throughout: every byte belongs to a valid sequence.
// With `mayEndCut`, text that was cut at a byte count still counts when its
// last character is cut short (an incomplete but so far valid sequence).
bool isUtf8(std::string_view text, bool mayEndCut = false);

// The first `limit` characters of text, counting every valid UTF-8 sequence
// once and every byte outside one once by itself; never splits a character
// and adds no mark. The bytes are returned as they are.
std::string_view cutCharacters(std::string_view text, std::size_t limit);

// Text without leading and trailing Unicode white space.
std::string_view trimSpace(std::string_view text);

// Text with every occurrence of `from` replaced by `to`.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

}  // namespace trevalo
