// The files the installer carries: RCDATA resources of the executable named
// by their file names ("TREVALO.exe" RCDATA "path" in the .rc file).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "engine/error.h"

// The module whose resources hold the payload; null means the executable
// itself. Tests point it at a resource-only module of their own.
extern HMODULE payloadModule;

// Copies the payload file `name` whole into *out. Resource names compare
// without regard to case, as Windows compares them.
MaybeError readPayload(std::string_view name, std::string& out);
