#include "core/error.h"

#include <charconv>
#include <vector>

#include "core/text.h"

namespace trevalo {

namespace {

// What printf's %lld and %llx give. to_chars rather than snprintf, which
// would link the C library's formatter (23 KB, mostly floating point).
std::string numberText(long long n, bool hex) {
  char buffer[32];
  std::to_chars_result end = hex ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<unsigned long long>(n), 16)
                                 : std::to_chars(buffer, buffer + sizeof buffer, n);
  return std::string(buffer, end.ptr);
}

// Renders the format; the error of the first %w argument goes to *wrapped.
std::string render(std::string_view format, const std::vector<const FormatArg*>& args, const Error** wrapped) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    ++i;
    if (format[i] == '%') {
      out += '%';
      continue;
    }
    std::size_t precision = std::string_view::npos;
    if (format[i] == '.') {
      std::size_t digits = 0;
      precision = 0;
      while (i + 1 < format.size() && format[i + 1] >= '0' && format[i + 1] <= '9') {
        precision = precision * 10 + static_cast<std::size_t>(format[++i] - '0');
        ++digits;
      }
      if (digits == 0 || i + 1 == format.size()) {
        out += "%!.";
        continue;
      }
      ++i;
    }
    char verb = format[i];
    const FormatArg* arg = next < args.size() ? args[next] : nullptr;
    ++next;
    bool fits = arg != nullptr;
    if (fits) {
      switch (verb) {
        case 's': fits = arg->kind != FormatArg::kindNumber; break;
        case 'd':
        case 'x': fits = arg->kind == FormatArg::kindNumber && precision == std::string_view::npos; break;
        case 'v': fits = precision == std::string_view::npos; break;
        case 'w': fits = arg->kind == FormatArg::kindError && precision == std::string_view::npos; break;
        default: fits = false;
      }
    }
    if (!fits) {
      out += "%!";
      out += verb;
      continue;
    }
    if (arg->kind == FormatArg::kindNumber) {
      out += numberText(arg->number, verb == 'x');
    } else {
      out += cutCharacters(arg->text, precision);
    }
    if (verb == 'w' && wrapped && !*wrapped) *wrapped = arg->error;
  }
  return out;
}

std::vector<const FormatArg*> pointers(std::initializer_list<FormatArg> args) {
  std::vector<const FormatArg*> list;
  for (const FormatArg& a : args) list.push_back(&a);
  return list;
}

}  // namespace

std::string formatText(std::string_view format, std::initializer_list<FormatArg> args) {
  return render(format, pointers(args), nullptr);
}

[[nodiscard]] Error errorf(std::string_view format, std::initializer_list<FormatArg> args) {
  const Error* wrapped = nullptr;
  Error e;
  e.text = render(format, pointers(args), &wrapped);
  if (wrapped) {
    e.cause = std::shared_ptr<const Error>(new Error(*wrapped));  // not make_shared: see context.cpp
    e.code = wrapped->code;
  }
  return e;
}

[[nodiscard]] Error withCode(Error error, std::uint32_t code) {
  error.code = code;
  return error;
}

}  // namespace trevalo
