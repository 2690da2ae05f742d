// The uninstall entry the installer writes under the current user's hive.
#pragma once

#include <string>

#include "core/error.h"

namespace trevalo {

enum class EntryState {
  absent,   // no such key
  ours,     // it describes the installation in installDir
  foreign,  // it describes some other installation: left alone
};

// Whether the entry belongs to the installation in `installDir`: its
// InstallLocation is that folder, or its UninstallString names the
// Uninstall.exe in it.
EntryState uninstallEntryState(const std::string& installDir);

// Deletes the key with its values.
[[nodiscard]] MaybeError removeUninstallEntry();

}  // namespace trevalo
