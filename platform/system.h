// Small Windows services shared by the engine and the shell.
#pragma once

#include <windows.h>

#include <string>

#include "core/error.h"

namespace trevalo {

// The system's message text for a Windows error code, in the system's
// language, with trailing line breaks and blanks removed. Falls back to
// "код ошибки Windows N" when Windows has no text for the code.
std::string systemMessage(DWORD code);

// Bytes in a Windows code page (the console's OEM one, say) as UTF-8, through
// the system's own conversion; what the code page does not define becomes
// U+FFFD. Returns the bytes unchanged when Windows cannot convert them (an
// unknown code page).
std::string fromCodePage(const std::string& bytes, unsigned codePage);

// An error whose text is formatText(format, args), ": " and the system's
// message for `code`, with `code` kept in it.
[[nodiscard]] Error systemError(DWORD code, std::string_view format, std::initializer_list<FormatArg> args = {});

// The value of an environment variable as UTF-8; empty when unset.
std::string environmentVariable(const char* name);

}  // namespace trevalo
