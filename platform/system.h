// Small Windows services shared by the engine and the shell.
#pragma once

#include <windows.h>

#include <string>

// The system's message text for a Windows error code, in the system's
// language, with trailing line breaks and blanks removed. Falls back to
// "код ошибки Windows N" when Windows has no text for the code.
std::string systemMessage(DWORD code);

// Bytes in a Windows code page (the console's OEM one, say) as UTF-8, through
// the system's own conversion; what the code page does not define becomes
// U+FFFD. Returns the bytes unchanged when Windows cannot convert them (an
// unknown code page).
std::string fromCodePage(const std::string& bytes, unsigned codePage);

// Loads a DLL from the system directory only, never from the program's
// folder or the current directory (a DLL planted beside a downloaded
// installer must not be picked up). Returns null on failure.
HMODULE loadSystemLibrary(const wchar_t* name);

// The value of an environment variable as UTF-8; empty when unset.
std::string environmentVariable(const char* name);
