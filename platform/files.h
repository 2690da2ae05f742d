// Whole-file operations on Windows paths given as UTF-8. Every failure is an
// error whose Russian text names the operation and the path and ends with
// the system's message for the Windows error code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/sha256.h"

namespace trevalo {

// Creates the directory and every missing parent. An existing directory is
// no error; an existing file in its place is. The error names the directory
// that could not be created, which may be a parent.
[[nodiscard]] MaybeError createDirectories(std::string_view path);

// Creates or truncates the file and writes all of `data` into it, a plain
// file that is not read-only. Before returning it flushes the data to the
// disk, so a rename that follows cannot outlive the content it renames.
// Others may read the file while it is open.
[[nodiscard]] MaybeError writeFile(std::string_view path, std::string_view data);

// Reads the whole file into *out (replacing its content).
[[nodiscard]] MaybeError readFile(std::string_view path, std::string& out);

// The SHA-256 of the file's whole content, read a buffer at a time so the
// file is never held whole in memory.
[[nodiscard]] MaybeError fileSha256(std::string_view path, Sha256Digest& digest);

// Removes the file.
[[nodiscard]] MaybeError removeFile(std::string_view path);

// The file's size in bytes.
[[nodiscard]] MaybeError fileSize(std::string_view path, std::uint64_t& size);

}  // namespace trevalo
