// The process logger: one entry per call, "YYYY/MM/DD HH:MM:SS message",
// local time, with a line feed added unless the message ends with one.
// Entries go to the standard error stream until logToFile redirects them.
// Only the window thread logs.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace trevalo {

void logMessage(std::string_view message);

// Sends further entries to `file`, an open stream the caller keeps and
// closes; null sends them back to the standard error stream.
void logToFile(std::FILE* file);

// One entry as logMessage writes it for the given local time.
std::string logEntry(const std::tm& local, std::string_view message);

}  // namespace trevalo
