/*
 * Formats a message as one timestamped, newline-terminated entry and writes it to the file set
 * through logToFile, or to stderr.
 */
#include "engine/log.h"

namespace {
// Borrowed: nothing here closes it, so reset it with logToFile(nullptr) before closing the file.
std::FILE* logFile = nullptr;
}

void logToFile(std::FILE* file) { logFile = file; }

std::string logEntry(const std::tm& local, std::string_view message) {
  char prefix[64];
  // tm_year counts from 1900 and tm_mon from 0: 124 and 2 print as 2024/03.
  std::snprintf(prefix, sizeof prefix, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string entry = prefix;
  entry.append(message);
  // The empty test must come first, as back() on an empty view is undefined.
  if (message.empty() || message.back() != '\n') entry += '\n';
  return entry;
}

void logMessage(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  std::string entry = logEntry(local, message);
  std::FILE* out = logFile ? logFile : stderr;
  std::fwrite(entry.data(), 1, entry.size(), out);
  // Flushed per entry, so a later crash does not lose it in the stdio buffer.
  std::fflush(out);
}
