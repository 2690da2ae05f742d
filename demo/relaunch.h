// Running the uninstaller from a temporary copy, so that the original
// Uninstall.exe and its folder can be removed while it is "running".
//
// The original copies itself into the temporary folder and opens the copy
// with FILE_FLAG_DELETE_ON_CLOSE before starting it; once the original has
// closed that handle, the copy goes as soon as nothing uses it any more, so
// nothing is left in the temporary folder. The copy reports its result to
// the original through a pipe (one byte: the exit code) and, after the
// original has ended, removes the original file and the folder.
#pragma once

#include <string>

#include "core/error.h"
#include "demo/uninstall_args.h"

namespace trevalo {

// The full path of the running program.
std::string modulePath();

// How far the temporary copy got.
enum class CopyStage { notMade, made, started };

// Original side: starts the temporary copy with `args` (installDir set) and
// waits for its result byte, which becomes exitCode. An error means the copy
// could not be made or started (stage notMade or made: nothing was touched),
// or that it started but ended without a result (stage started).
[[nodiscard]] MaybeError continueFromTemporaryCopy(const UninstallArgs& args, int& exitCode, CopyStage& stage);

// Copy side: hands the result to the waiting original and closes the pipe.
void reportResult(unsigned long long pipe, int exitCode);

// Copy side: waits until the original uninstaller's process has ended (at
// most 30 seconds) and closes its handle.
void waitForOriginal(unsigned long long process);

}  // namespace trevalo
