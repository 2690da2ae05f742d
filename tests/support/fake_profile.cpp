#include "tests/support/fake_profile.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>

#include "core/path.h"
#include "core/text.h"
#include "demo/uninstall_args.h"
#include "platform/system.h"
#include "tests/programs/program_support.h"
#include "tests/support/host_path.h"
#include "tests/support/install_oracle.h"
#include "tests/support/profile_snapshot.h"
#include "tests/wine/wine_faults.h"

using namespace trevalo;

namespace {

// The key above the uninstall entry, where its neighbour stands too.
const std::string entryKey = expectedUninstallSubkey();
const std::string uninstallRoot = entryKey.substr(0, entryKey.rfind('\\'));
const std::string neighbourKey = uninstallRoot + "\\TrevaloTestNeighbour";
const std::string neighbourLink = "Trevalo Test Neighbour.lnk";

std::string temporaryFolder() {
  wchar_t buffer[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  return fromUtf16(buffer, length);
}

}  // namespace

std::string demoApp() { return hostPath(TREVALO_DEMO_APP); }
std::string demoUninstaller() { return hostPath(TREVALO_DEMO_UNINSTALLER); }
std::string demoIcon() { return hostPath(TREVALO_DEMO_ICON); }

std::string demoFile(const std::string& name) {
  const std::pair<const std::string&, std::string (*)()> files[] = {
      {expectedApplicationFile(), demoApp},
      {expectedUninstallerFile(), demoUninstaller},
      {expectedIconFile(), demoIcon},
  };
  for (const auto& [installed, source] : files)
    if (name == installed) return source();
  ADD_FAILURE() << "the demo payload has no " << name;
  return "";
}

Profile::Profile() {
  // Shortcuts are made and read through COM on this thread.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  root = joinPath({temporaryFolder(), "trevalo-uninstall-test"});
  local = joinPath({root, "Local"});
  installDir = joinPath({local, expectedFolderName()});
  temp = joinPath({root, "Temp"});
  programs = knownFolderPath(FOLDERID_Programs);
  desktop = knownFolderPath(FOLDERID_Desktop);
  EXPECT_FALSE(programs.empty());
  EXPECT_FALSE(desktop.empty());
  clean();
  CreateDirectoryW(ptr(root).get(), nullptr);
  CreateDirectoryW(ptr(local).get(), nullptr);
  CreateDirectoryW(ptr(temp).get(), nullptr);
  // Things around the installation that must survive it.
  EXPECT_TRUE(writeFile(joinPath({local, "other.txt"}), "not TREVALO's"));
  EXPECT_TRUE(createShortcut(joinPath({programs, neighbourLink}), "C:\\windows\\notepad.exe", "C:\\windows",
                             "neighbour", "C:\\windows\\notepad.exe"));
  EXPECT_TRUE(setRegistryString(neighbourKey, "DisplayName", "Neighbour"));
}

Profile::~Profile() {
  clean();
  CoUninitialize();
}

void Profile::clean() {
  deleteTree(root);
  DeleteFileW(ptr(joinPath({programs, expectedShortcutName()})).get());
  DeleteFileW(ptr(joinPath({desktop, expectedShortcutName()})).get());
  DeleteFileW(ptr(joinPath({programs, neighbourLink})).get());
  deleteRegistryTree(entryKey);
  deleteRegistryTree(neighbourKey);
}

std::set<std::string> Profile::snapshot() const {
  std::set<std::string> s;
  for (const std::string& e : fileTree(root)) s.insert("file " + e);
  for (const std::string& e : folderEntries(programs)) s.insert("programs " + e);
  for (const std::string& e : folderEntries(desktop)) s.insert("desktop " + e);
  for (const std::string& e : registryTree(uninstallRoot)) s.insert("registry " + e);
  return s;
}

std::string Profile::relative(const std::string& path) const { return path.substr(root.size() + 1); }

void Profile::installFolder() {
  ASSERT_TRUE(CreateDirectoryW(ptr(installDir).get(), nullptr));
  ours.insert("file " + relative(installDir) + "\\");
}

void Profile::installFile(const std::string& name, const std::string& from, const std::string& content) {
  std::string path = joinPath({installDir, name});
  ASSERT_TRUE(from.empty() ? writeFile(path, content) : copyFile(from, path)) << path;
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(ptr(path).get(), GetFileExInfoStandard, &data));
  ours.insert("file " + relative(path) + "|" + std::to_string(data.nFileSizeLow));
}

void Profile::addShortcut(const std::string& folder, const std::string& label, const std::string& dir) {
  ASSERT_TRUE(createShortcut(joinPath({folder, expectedShortcutName()}), joinPath({dir, expectedApplicationFile()}),
                             dir, expectedShortcutDescription(), joinPath({dir, expectedIconFile()})));
  if (dir == installDir) ours.insert(label + " " + expectedShortcutName());
}

void Profile::addEntry(const std::string& dir) {
  for (const auto& [name, data] : expectedUninstallValues(dir)) ASSERT_TRUE(setRegistryString(entryKey, name, data));
  if (dir != installDir) return;
  for (const std::string& line : registryTree(uninstallRoot))
    if (line.rfind(expectedUninstallKeyName() + "\\", 0) == 0) ours.insert("registry " + line);
}

void Profile::installAll(bool desktopShortcut) {
  installFolder();
  for (const std::string& name : expectedFiles()) installFile(name, demoFile(name));
  installFile("setup.log", "", "2026/01/01 10:00:00 TREVALO Setup v9 started\n");
  addShortcut(programs, "programs", installDir);
  if (desktopShortcut) addShortcut(desktop, "desktop", installDir);
  addEntry(installDir);
}

std::string Profile::uninstaller() const { return joinPath({installDir, expectedUninstallerFile()}); }

Child Profile::start(const std::string& arguments, const std::string& program) const {
  std::string line = inQuotes(program.empty() ? uninstaller() : program);
  if (!arguments.empty()) line += " " + arguments;
  return startProgram(line, {{"TEMP", temp}, {"TMP", temp}}, "", true);
}

bool Profile::waitTempEmpty() const {
  DWORD start = GetTickCount();
  while (!folderEntries(temp).empty()) {
    if (GetTickCount() - start > 10000 * waitScale()) return false;
    Sleep(20);
  }
  return true;
}

std::set<std::string> without(std::set<std::string> all, const std::set<std::string>& gone) {
  for (const std::string& item : gone) all.erase(item);
  return all;
}

std::string inQuotes(const std::string& text) {
  std::string out = "\"";
  out += text;
  out += '"';
  return out;
}

long uninstallSilently(const Profile& p) {
  std::set<std::string> before = p.snapshot();
  for (int attempt = 1;; ++attempt) {
    Child child = p.start("/S");
    long code = waitExit(child);
    EXPECT_TRUE(waitJobEmpty(child)) << "the uninstaller's copy did not end";
    EXPECT_TRUE(p.waitTempEmpty()) << "the uninstaller's copy stayed in TEMP";
    if (code != exitNotStarted) return code;
    // Only a start of the copy Wine refused is made again; it removed
    // nothing, which is checked rather than assumed.
    std::string output = childOutput(child);
    FailureEvidence evidence{reportedFailureCode(output, "copy not started")};
    if (!absorbWineFault(attempt, evidence, "a silent uninstall", output)) return code;
    std::set<std::string> untouched = p.snapshot();
    EXPECT_EQ(untouched, before) << describeChange(before, untouched);
  }
}

RunningTrevalo::RunningTrevalo(const Profile& p) {
  child = startProgram(inQuotes(joinPath({p.installDir, expectedApplicationFile()})));
  window = findWindowOf(child.id, L"TrevaloDemoApp");
}

long RunningTrevalo::close() {
  if (!child.process.valid()) return -1;
  if (window) PostMessageW(window, WM_CLOSE, 0, 0);
  window = nullptr;
  long code = waitExit(child, 10000);
  if (code < 0) TerminateProcess(child.process.get(), 1);
  child.process.reset();
  return code;
}
