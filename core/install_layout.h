// Where TREVALO is installed and under which names: one home for the
// installer, its log, the uninstall entry, and the demo application and
// uninstaller, which must find exactly what the installer left.
#pragma once

namespace trevalo {

// The install folder, below %LOCALAPPDATA%.
constexpr char installFolderName[] = "TREVALO";

// The files in it: the payload, in the order it is installed, and the log.
constexpr char appFileName[] = "TREVALO.exe";
constexpr char uninstallerFileName[] = "Uninstall.exe";
constexpr char iconFileName[] = "TREVALO.ico";
constexpr const char* payloadFiles[] = {appFileName, uninstallerFileName, iconFileName};
constexpr char logFileName[] = "setup.log";

// A payload file is written under its name with this added, then replaced
// into place; a cut-short install may leave one behind.
constexpr char temporarySuffix[] = ".tmp";

// The uninstall entry's key below HKEY_CURRENT_USER, and the same key as
// reg.exe names it.
constexpr char uninstallSubkey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TREVALO";
constexpr char uninstallRegKey[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TREVALO";

}  // namespace trevalo
