// The run's log, appended to setup.log in the application directory.
#pragma once

#include <cstdio>

namespace trevalo {

// Owns the open log; closing it sends further log lines back to the
// standard error stream.
class LogFile {
 public:
  LogFile() = default;
  explicit LogFile(std::FILE* file) : file_(file) {}
  LogFile(LogFile&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }
  LogFile& operator=(LogFile&&) = delete;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  bool isOpen() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
};

// Creates %LOCALAPPDATA%\TREVALO if needed, opens setup.log in it for
// appending (never truncating) and sends the logger there. Any failure
// leaves the log on the standard error stream and is not reported: the
// installer works without a log.
LogFile openLogFile();

}  // namespace trevalo
