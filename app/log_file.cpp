#include "app/log_file.h"

#include "core/install_layout.h"
#include "core/log.h"
#include "core/path.h"
#include "core/text.h"
#include "engine/install.h"
#include "platform/files.h"
#include "platform/system.h"

namespace trevalo {

LogFile::~LogFile() {
  if (file_ == nullptr) return;
  logToFile(nullptr);
  std::fclose(file_);  // a failure to close changes nothing for the user
}

LogFile openLogFile() {
  // A blank or relative value would put the log below the current folder
  // (beside the downloaded installer, say); the install refuses it too.
  if (!usableLocalAppData(environmentVariable("LOCALAPPDATA"))) return LogFile();
  std::string dir = installDirectory();
  if (auto failed = createDirectories(dir)) return LogFile();
  auto path = ptr(joinPath({dir, logFileName}));
  if (!path) return LogFile();
  std::FILE* file = _wfopen(path.get(), L"ab");
  if (file == nullptr) return LogFile();
  logToFile(file);
  return LogFile(file);
}

}  // namespace trevalo
