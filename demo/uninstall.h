// Removing what the installer created for one installation folder.
//
// The installer creates: the folder, TREVALO.exe, Uninstall.exe, TREVALO.ico
// and setup.log in it (and, after a failed copy, a leftover NAME.tmp), the
// shortcut TREVALO.lnk in the Start menu's Programs folder and on the
// desktop, and the uninstall entry. Only those go, and a shortcut or entry
// only when it points at this folder; a folder that still holds other files
// stays with them.
#pragma once

#include <string>
#include <vector>

namespace trevalo {

struct RemovalOutcome {
  int exitCode = 0;                   // exitRemoved, exitRefused or exitIncomplete
  bool untouched = false;             // nothing was removed (refused, or TREVALO.exe could not go)
  std::vector<std::string> failures;  // one text per item that could not be removed
  bool folderKept = false;            // the folder stays: it holds files the installer did not create
};

// Everything but Uninstall.exe and the folder itself. Refuses, removing
// nothing, while TREVALO.exe from the folder runs; TREVALO.exe is removed
// first, so a start that slips in after the check also stops everything.
RemovalOutcome removeInstallation(const std::string& installDir);

// Uninstall.exe and then the folder, once no process runs that file.
void removeUninstallerAndFolder(const std::string& installDir, RemovalOutcome& outcome);

}  // namespace trevalo
