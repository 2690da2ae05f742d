#include "core/log.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <charconv>

namespace trevalo {

namespace {

std::FILE* logFile = nullptr;

// What printf's %0<width>d gives: at least `width` characters, zeros after
// the sign. Not snprintf, which would link the C library's formatter (23 KB,
// mostly floating point).
void appendPadded(std::string& out, int value, int width) {
  char digits[16];
  long long magnitude = value < 0 ? -static_cast<long long>(value) : value;
  std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, magnitude);
  int length = static_cast<int>(end.ptr - digits) + (value < 0 ? 1 : 0);
  if (value < 0) out += '-';
  if (length < width) out.append(static_cast<std::size_t>(width - length), '0');
  out.append(digits, end.ptr);
}

}  // namespace

void logToFile(std::FILE* file) { logFile = file; }

std::string logEntry(const std::tm& local, std::string_view message) {
  std::string entry;
  entry.reserve(20 + message.size() + 1);  // the usual prefix is 20 bytes
  appendPadded(entry, local.tm_year + 1900, 4);
  entry += '/';
  appendPadded(entry, local.tm_mon + 1, 2);
  entry += '/';
  appendPadded(entry, local.tm_mday, 2);
  entry += ' ';
  appendPadded(entry, local.tm_hour, 2);
  entry += ':';
  appendPadded(entry, local.tm_min, 2);
  entry += ':';
  appendPadded(entry, local.tm_sec, 2);
  entry += ' ';
  // The prefix has always been cut to 63 bytes, which only fields no
  // calendar gives can reach.
  if (entry.size() > 63) entry.resize(63);
  entry.append(message);
  if (message.empty() || message.back() != '\n') entry += '\n';
  return entry;
}

void logMessage(std::string_view message) {
  std::tm local{};
#ifdef _WIN32
  // The local time as Windows keeps it: the C library's localtime would
  // bring its own time-zone code into the executable for the same figures.
  SYSTEMTIME now;
  GetLocalTime(&now);
  local.tm_year = now.wYear - 1900;
  local.tm_mon = now.wMonth - 1;
  local.tm_mday = now.wDay;
  local.tm_hour = now.wHour;
  local.tm_min = now.wMinute;
  local.tm_sec = now.wSecond;
#else
  std::time_t now = std::time(nullptr);
  localtime_r(&now, &local);
#endif
  std::string entry = logEntry(local, message);
  std::FILE* out = logFile ? logFile : stderr;
  std::fwrite(entry.data(), 1, entry.size(), out);
  std::fflush(out);
}

void reportToStandardError(std::string_view what, unsigned long code, std::string_view text) {
  std::string line(what);
  line += " (code ";
  line += std::to_string(code);
  line += "): ";
  line.append(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace trevalo
