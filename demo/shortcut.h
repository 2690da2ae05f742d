// The current user's shell folders and the targets of shortcut files.
#pragma once

#include <windows.h>

#include <shlobj.h>

#include <string>

#include "core/error.h"

namespace trevalo {

// The current user's known folder `id` (FOLDERID_Programs, FOLDERID_Desktop).
[[nodiscard]] MaybeError knownFolder(REFKNOWNFOLDERID id, std::string& path);

// The target path stored in the shortcut file `lnkPath`. The calling thread
// must have initialised COM.
[[nodiscard]] MaybeError shortcutTarget(const std::string& lnkPath, std::string& target);

}  // namespace trevalo
