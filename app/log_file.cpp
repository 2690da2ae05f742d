#include "app/log_file.h"

#include "engine/install.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/text.h"
#include "platform/files.h"
#include "platform/system.h"

LogFile::~LogFile() {
  if (file_ == nullptr) return;
  logToFile(nullptr);
  std::fclose(file_);  // a failure to close changes nothing for the user
}

LogFile openLogFile() {
  std::string base = environmentVariable("LOCALAPPDATA");
  // A blank value would make a relative path and put the log beside the
  // downloaded installer; the install refuses it too.
  if (trimSpace(base).empty()) return LogFile();
  std::string dir = installDirectory();
  if (createDirectories(dir)) return LogFile();
  auto path = ptr(joinPath({dir, "setup.log"}));
  if (!path) return LogFile();
  std::FILE* file = _wfopen(path.get(), L"ab");
  if (file == nullptr) return LogFile();
  logToFile(file);
  return LogFile(file);
}
