// Errors are values: a text fit to show the user, when the error wraps
// another one, that cause, and the Windows error code behind it, if any, so
// that a caller branches on the code, never on the text. The first failure
// ends an operation and travels up the call chain; each level may put its
// own prefix in front.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace trevalo {

struct Error {
  std::string text;                    // the whole text, cause included
  std::shared_ptr<const Error> cause;  // the error attached by %w, or null
  std::uint32_t code = 0;              // the Windows error code (its own or its cause's), or 0
};

// What an operation that produces nothing returns: no value on success.
using MaybeError = std::optional<Error>;

// One argument of formatText / errorf.
struct FormatArg {
  enum Kind { kindText, kindNumber, kindError };
  Kind kind;
  std::string_view text;
  long long number = 0;
  const Error* error = nullptr;

  FormatArg(const char* s) : kind(kindText), text(s) {}
  FormatArg(std::string_view s) : kind(kindText), text(s) {}
  FormatArg(const std::string& s) : kind(kindText), text(s) {}
  FormatArg(int n) : kind(kindNumber), number(n) {}
  FormatArg(long n) : kind(kindNumber), number(n) {}
  FormatArg(long long n) : kind(kindNumber), number(n) {}
  FormatArg(unsigned n) : kind(kindNumber), number(n) {}
  FormatArg(unsigned long n) : kind(kindNumber), number(static_cast<long long>(n)) {}
  FormatArg(const Error& e) : kind(kindError), text(e.text), error(&e) {}
};

// printf-style formatting with the verbs the program's texts use:
//   %s  a text (an error gives its text)      %.Ns  at most the first N characters
//   %d  an integer in decimal                   %x    an integer in lower-case hex
//   %v  a value's default text                  %w    an error's text
//   %%  a percent sign
// Characters for %.Ns count as cutCharacters counts them. A verb without an
// argument, or of the wrong kind, is written as "%!verb" so the fault shows.
std::string formatText(std::string_view format, std::initializer_list<FormatArg> args);

// An error whose text is formatText(format, args) and whose cause is the
// argument of the first %w, if any; it keeps that cause's code.
[[nodiscard]] Error errorf(std::string_view format, std::initializer_list<FormatArg> args = {});

// The same error with the Windows error code `code` kept beside its text.
[[nodiscard]] Error withCode(Error error, std::uint32_t code);

}  // namespace trevalo
