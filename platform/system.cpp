#include "platform/system.h"

#include <vector>

#include "core/error.h"
#include "core/text.h"

namespace trevalo {

std::string systemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length != 0 && buffer != nullptr) text = fromUtf16(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = formatText("код ошибки Windows %d", {static_cast<unsigned long>(code)});
  return text;
}

std::string fromCodePage(const std::string& bytes, unsigned codePage) {
  if (bytes.empty()) return bytes;
  // The capture is at most a few KiB, far below what an int counts.
  int size = static_cast<int>(bytes.size());
  // The first pass only counts UTF-16 units; with an explicit size no terminator is counted.
  int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  if (length <= 0) return bytes;
  std::vector<wchar_t> units(static_cast<std::size_t>(length));
  length = MultiByteToWideChar(codePage, 0, bytes.data(), size, units.data(), length);
  if (length <= 0) return bytes;
  return fromUtf16(units.data(), static_cast<std::size_t>(length));
}

[[nodiscard]] Error systemError(DWORD code, std::string_view format, std::initializer_list<FormatArg> args) {
  return withCode(errorf("%s: %s", {formatText(format, args), systemMessage(code)}), code);
}

std::string environmentVariable(const char* name) {
  auto wideName = ptr(name);
  if (!wideName) return "";
  // This size includes the terminating null, the later length does not: "abc" gives 4, then 3.
  DWORD size = GetEnvironmentVariableW(wideName.get(), nullptr, 0);
  if (size == 0) return "";
  std::vector<wchar_t> value(size);
  DWORD length = GetEnvironmentVariableW(wideName.get(), value.data(), size);
  // A length of `size` or more means the value grew between the calls and was not copied.
  if (length == 0 || length >= size) return "";
  return fromUtf16(value.data(), length);
}

}  // namespace trevalo
