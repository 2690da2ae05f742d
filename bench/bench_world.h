// Where the benchmarks install: a LOCALAPPDATA of their own under the build
// folder, the stand-in powershell.exe (saving real shortcuts, as on a user's
// machine) first on PATH and Wine's reg.exe behind it; and the clean-up that
// makes every measured install a fresh one.
#pragma once

#include <string>

struct BenchWorld {
  std::string buildDir;        // the build folder; the bench programs live in its bench folder
  std::string setupPath;       // TREVALO-Setup.exe
  std::string localAppData;    // bench\work\Local
  std::string installDir;      // localAppData\TREVALO
  std::string powershellPath;  // the stand-in powershell.exe
  std::string regPath;         // the system's reg.exe
};

// Finds the programs (ending the benchmark when one is missing) and sets
// LOCALAPPDATA, PATH, PATHEXT and the stand-in's mode in this process's
// environment, which every child inherits.
BenchWorld setUpWorld();

// Removes the application folder with everything in it, the uninstall entry
// and both shortcuts.
void cleanWorld(const BenchWorld& world);

// The directory of the running program.
std::string programDirectory();

// The sizes of the files the installer at `setupPath` carries (TREVALO.exe,
// Uninstall.exe, TREVALO.ico, in that order, as installed), their sum and
// the largest; and what carrying them compressed takes in the executable
// (all its RCDATA resources).
struct PayloadSizes {
  unsigned long long files[3];
  unsigned long long plain, largest;
  unsigned long long total;
};
PayloadSizes payloadSizes(const std::string& setupPath);
