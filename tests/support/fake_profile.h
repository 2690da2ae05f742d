// A user profile in miniature for the uninstaller tests, and later for the
// install-then-uninstall round trip: a LOCALAPPDATA-like folder, the user's
// real Programs and desktop folders and the HKCU uninstall entries of the
// Wine prefix, with a few neighbours that must survive everything.
#pragma once

#include <windows.h>

#include <set>
#include <string>

#include "tests/support/process_harness.h"

// The demo programs and icon as built (host paths turned into Wine paths).
std::string demoApp();
std::string demoUninstaller();
std::string demoIcon();
// The one of them the install puts at `name` (TREVALO.exe, Uninstall.exe or
// TREVALO.ico); a name the payload has not ends the test.
std::string demoFile(const std::string& name);

// Everything a Profile creates is removed again when it goes out of scope,
// whatever the program under test did.
struct Profile {
  std::string root;            // private folder in the test's TEMP
  std::string local;           // stands in for LOCALAPPDATA
  std::string installDir;      // local\TREVALO, where the installer puts TREVALO
  std::string temp;            // the uninstaller's TEMP
  std::string programs;        // the user's Start-menu Programs folder
  std::string desktop;         // the user's desktop folder
  std::set<std::string> ours;  // snapshot lines of what the (fake) installer made

  Profile();
  ~Profile();
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;

  // Files below root, the entries of the Programs and desktop folders, and
  // everything under HKCU\...\Uninstall, one line each.
  std::set<std::string> snapshot() const;

  // A path below root as it appears in snapshot lines.
  std::string relative(const std::string& path) const;

  // What the installer makes, one piece at a time; each is added to `ours`.
  void installFolder();
  void installFile(const std::string& name, const std::string& from, const std::string& content = "");
  // TREVALO.lnk in `folder` ("programs" or "desktop" in `label`) for the
  // installation in `dir`; part of ours only when dir is installDir.
  void addShortcut(const std::string& folder, const std::string& label, const std::string& dir);
  // The seven values of the uninstall entry for the installation in `dir`.
  void addEntry(const std::string& dir);
  // The whole installation as the installer leaves it.
  void installAll(bool desktopShortcut = true);

  std::string uninstaller() const;

  // Starts `program` (the installed Uninstall.exe when empty) with
  // `arguments` and the profile's TEMP.
  Child start(const std::string& arguments, const std::string& program = "") const;

  // Waits until the uninstaller's temporary copy has gone from TEMP. It goes
  // when the last process using it lets go, which Wine may finish a moment
  // after the job reports no process left. False after 10 seconds.
  bool waitTempEmpty() const;

 private:
  void clean();
};

// `all` without the lines in `gone`.
std::set<std::string> without(std::set<std::string> all, const std::set<std::string>& gone);

// "text" in double quotes. (Built by appending: GCC 12 warns falsely,
// -Wrestrict, on "x" + string.)
std::string inQuotes(const std::string& text);

// Runs the installed uninstaller with /S, waits for it and its copy to end
// and for the copy to leave TEMP; returns its exit code. A run whose copy
// Wine refused to start (tests/wine/wine_faults.h; the uninstaller reports
// the code) must have changed nothing, and is made again, twice at most.
long uninstallSilently(const Profile& p);

// The installed TREVALO.exe, running with its window open; closed on exit.
struct RunningTrevalo {
  Child child;
  HWND window = nullptr;
  explicit RunningTrevalo(const Profile& p);
  ~RunningTrevalo() { close(); }
  // Closes its window and returns its exit code (-1 when it had to be
  // ended, or was closed before).
  long close();
  RunningTrevalo(const RunningTrevalo&) = delete;
  RunningTrevalo& operator=(const RunningTrevalo&) = delete;
};
