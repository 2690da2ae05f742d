// The files the installer carries, compressed in the executable's RCDATA
// resources (written by tools/payload_pack.py at build time):
//   - one record per file, under the file's name ("TREVALO.exe"): which
//     stream holds it, where in that stream's decompressed bytes, its size
//     and its SHA-256;
//   - the streams "PAYLOAD1", "PAYLOAD2", ...: raw LZMA2 data, after the x86
//     branch filter for the programs.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "engine/error.h"

// The module whose resources hold the payload; null means the executable
// itself. Tests point it at a resource-only module of their own.
extern HMODULE payloadModule;

// Decompresses the payload file `name` whole into *out (left as it was on a
// failure). Resource names compare without regard to case, as Windows
// compares them. Bytes that do not decode, or decode to other bytes than
// the build recorded (a damaged or cut-short download), are an error saying
// so in the user's words.
MaybeError readPayload(std::string_view name, std::string& out);
