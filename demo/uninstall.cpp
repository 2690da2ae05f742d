#include "demo/uninstall.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/install_layout.h"
#include "core/path.h"
#include "core/text.h"
#include "demo/file_identity.h"
#include "demo/running_app.h"
#include "demo/shortcut.h"
#include "demo/uninstall_args.h"
#include "demo/uninstall_entry.h"
#include "platform/com.h"
#include "platform/system.h"

namespace trevalo {

namespace {

// The installer's other files in the folder, in the order they go: the
// icon, the log, and any temporary file a cut-short install left.
std::vector<std::string> otherFiles() {
  std::vector<std::string> names = {iconFileName, logFileName};
  for (const char* name : payloadFiles) names.push_back(std::string(name) + temporarySuffix);
  return names;
}

bool fileExists(const std::string& path) {
  auto wide = ptr(path);
  return wide && GetFileAttributesW(wide.get()) != INVALID_FILE_ATTRIBUTES;
}

// Deletes a file; one that is not there counts as deleted. Returns the
// Windows error code, 0 on success.
DWORD deleteFile(const std::string& path) {
  auto wide = ptr(path);
  if (!wide) return ERROR_INVALID_NAME;
  if (DeleteFileW(wide.get())) return 0;
  DWORD code = GetLastError();
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 0 : code;
}

std::string failure(const std::string& path, DWORD code) { return formatText("%s: %v", {path, systemMessage(code)}); }

// Our shortcuts: "TREVALO.lnk" in the Programs and desktop folders whose
// target is this installation's TREVALO.exe.
std::vector<std::string> ourShortcuts(const std::string& app, std::vector<std::string>& failures) {
  std::vector<std::string> found;
  for (const KNOWNFOLDERID* id : {&FOLDERID_Programs, &FOLDERID_Desktop}) {
    std::string folder;
    if (auto err = knownFolder(*id, folder)) {
      failures.push_back(err->text);
      continue;
    }
    std::string link = joinPath({folder, "TREVALO.lnk"});
    if (!fileExists(link)) continue;
    std::string target;
    if (auto err = shortcutTarget(link, target)) {
      failures.push_back(err->text);
      continue;
    }
    if (!target.empty() && sameFile(target, app)) found.push_back(link);
  }
  return found;
}

}  // namespace

RemovalOutcome removeInstallation(const std::string& installDir) {
  RemovalOutcome outcome;
  std::string app = joinPath({installDir, appFileName});
  if (programRunning(app)) {
    outcome.exitCode = exitRefused;
    outcome.untouched = true;
    return outcome;
  }

  // Decide what is ours while everything still exists to compare with.
  ComApartment com;
  std::vector<std::string> failures;
  std::vector<std::string> shortcuts = ourShortcuts(app, failures);
  EntryState entry = uninstallEntryState(installDir);

  if (DWORD code = deleteFile(app)) {
    outcome.untouched = true;
    if (programRunning(app)) {
      outcome.exitCode = exitRefused;
    } else {
      outcome.exitCode = exitIncomplete;
      outcome.failures.push_back(failure(app, code));
    }
    return outcome;
  }
  outcome.failures = failures;
  for (const std::string& link : shortcuts) {
    if (DWORD code = deleteFile(link)) outcome.failures.push_back(failure(link, code));
  }
  if (entry == EntryState::ours) {
    if (auto err = removeUninstallEntry()) outcome.failures.push_back(err->text);
  }
  for (const std::string& name : otherFiles()) {
    std::string path = joinPath({installDir, name});
    if (DWORD code = deleteFile(path)) outcome.failures.push_back(failure(path, code));
  }
  outcome.exitCode = outcome.failures.empty() ? exitRemoved : exitIncomplete;
  return outcome;
}

void removeUninstallerAndFolder(const std::string& installDir, RemovalOutcome& outcome) {
  std::string uninstaller = joinPath({installDir, uninstallerFileName});
  // The original's image can stay locked for a moment after its process has
  // ended; give it a few seconds.
  DWORD code = 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    code = deleteFile(uninstaller);
    if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) break;
    Sleep(100);
  }
  if (code) outcome.failures.push_back(failure(uninstaller, code));

  auto folder = ptr(installDir);
  if (folder && !RemoveDirectoryW(folder.get())) {
    code = GetLastError();
    if (code == ERROR_DIR_NOT_EMPTY)
      outcome.folderKept = outcome.failures.empty();  // otherwise the failures say why
    else if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND)
      outcome.failures.push_back(failure(installDir, code));
  }
  if (!outcome.failures.empty()) outcome.exitCode = exitIncomplete;
}

}  // namespace trevalo
