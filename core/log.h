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

// One line for whoever started the process with a standard error stream of
// its own (a script, a test): a failure's Windows code, or why the program
// ended before its window. Never the log file, which is the user's record;
// a program started from Explorer has no such stream and shows nothing.
// The line reads "WHAT (code N): TEXT".
void reportToStandardError(std::string_view what, unsigned long code, std::string_view text);

// One entry as logMessage writes it for the given local time.
std::string logEntry(const std::tm& local, std::string_view message);

}  // namespace trevalo
