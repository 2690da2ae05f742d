#include "tests/support/install_support.h"

#include <shlobj.h>

#include <optional>
#include <utility>

#include "core/text.h"
#include "engine/install.h"
#include "engine/payload.h"
#include "engine/process_runner.h"
#include "platform/files.h"
#include "platform/system.h"
#include "tests/wine/wine_faults.h"
#include "ui/install_state.h"

using namespace trevalo;

namespace {

const std::wstring uninstallKey = ptr(expectedUninstallSubkey()).get();
const wchar_t* const uninstallSubkey = uninstallKey.c_str();

}  // namespace

void InstallWorld::SetUp() {
  useLocalAppData(temp.path + "\\Local Мария O'Brien");
  resetWorld();
}

void InstallWorld::resetWorld() {
  powershellLog = temp.path + "\\powershell.log";
  DeleteFileW(ptr(powershellLog).get());
  std::string standIns = childProgramsDirectory() + "\\stand-ins";
  setVariable("PATH", (standIns + "\\powershell;" + childSystemDirectory() + ";" + windowsDirectory()).c_str());
  setVariable("PATHEXT", ".COM;.EXE;.BAT;.CMD");
  setVariable("TREVALO_FAKE_LOG", powershellLog.c_str());
  for (const char* name : {"TREVALO_FAKE_POWERSHELL", "TREVALO_FAKE_MESSAGE", "TREVALO_FAKE_REG_FAIL",
                           "TREVALO_FAKE_REG_HANG", "TREVALO_FAKE_CODEPAGE", "TREVALO_FAKE_DELAY_MS"})
    setVariable(name, nullptr);
  setRunnerOutputCodePageForTesting(0);
  usePayload("payload_full.dll");
  deleteUninstallKey();
  takeEvents();
}

void InstallWorld::TearDown() {
  deleteUninstallKey();
  setPayloadModuleForTesting(nullptr);
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
  takeEvents();
}

void InstallWorld::useLocalAppData(const std::string& value) {
  localAppData = value;
  installDir = value + "\\" + expectedFolderName();
  setVariable("LOCALAPPDATA", value.c_str());
}

void InstallWorld::usePayload(const char* module) {
  setPayloadModuleForTesting(nullptr);
  if (module_) FreeLibrary(module_);
  std::string path = testDirectory() + "\\" + module;
  module_ = LoadLibraryExW(ptr(path).get(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module_, nullptr) << path;
  setPayloadModuleForTesting(module_);
}

void InstallWorld::useFakeReg() {
  std::string standIns = childProgramsDirectory() + "\\stand-ins";
  setVariable(
      "PATH",
      (standIns + "\\powershell;" + standIns + "\\reg;" + childSystemDirectory() + ";" + windowsDirectory()).c_str());
}

std::vector<installEvent> InstallWorld::takeEvents() {
  std::vector<installEvent> events;
  installEvent event;
  while (takeEvent(installEvents, event)) events.push_back(event);
  return events;
}

std::vector<int> InstallWorld::progressOf(const std::vector<installEvent>& events) {
  std::vector<int> points;
  for (const installEvent& event : events) {
    EXPECT_EQ(event.kind, eventProgress);
    EXPECT_EQ(event.errText, "");
    points.push_back(event.progress);
  }
  return points;
}

StoredValue InstallWorld::storedValue(const char* name) {
  StoredValue value;
  DWORD type = 0;
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, uninstallSubkey, ptr(name).get(), RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr,
                   &size) != ERROR_SUCCESS)
    return value;
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
  size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CURRENT_USER, uninstallSubkey, ptr(name).get(), RRF_RT_ANY | RRF_NOEXPAND, &type, buffer.data(),
                   &size) != ERROR_SUCCESS)
    return value;
  value.present = true;
  value.type = type;
  std::size_t units = size / sizeof(wchar_t);
  while (units > 0 && buffer[units - 1] == 0) --units;
  value.data = fromUtf16(buffer.data(), units);
  return value;
}

bool InstallWorld::uninstallKeyExists() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, uninstallSubkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

void InstallWorld::deleteUninstallKey() { RegDeleteTreeW(HKEY_CURRENT_USER, uninstallSubkey); }

std::vector<std::string> InstallWorld::powershellArguments() {
  if (!exists(powershellLog)) return {};
  std::vector<std::string> fields = splitFields(readSharedBytes(powershellLog));
  if (fields.size() < 2) return {};
  return std::vector<std::string>(fields.begin() + 2, fields.end());
}

std::string InstallWorld::powershellCommandLine() {
  if (!exists(powershellLog)) return "";
  std::vector<std::string> fields = splitFields(readSharedBytes(powershellLog));
  return fields.empty() ? "" : fields[0];
}

std::string InstallWorld::fixture(const char* name) { return readBytes(testDirectory() + "\\fixtures\\" + name); }

std::string InstallWorld::fullPayloadBytes(const std::string& name) {
  if (name == expectedApplicationFile()) return fixture("TREVALO-1048576.exe");
  if (name == expectedUninstallerFile()) return fixture("uninstaller.bin");
  if (name == expectedIconFile()) return fixture("icon.bin");
  ADD_FAILURE() << name << " is none of the payload's files";
  return "";
}

namespace {

std::wstring wide(const std::string& text) { return ptr(text).get(); }

// Copies the folder `from` with everything in it to `to` (made).
bool copyTree(const std::string& from, const std::string& to) {
  if (!CreateDirectoryW(wide(to).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(wide(from + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  bool ok = true;
  do {
    std::string name = fromUtf16(found.cFileName);
    if (name == "." || name == "..") continue;
    std::string source = from + "\\" + name, target = to + "\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ok = copyTree(source, target) && ok;
    else
      ok = CopyFileW(wide(source).c_str(), wide(target).c_str(), FALSE) && ok;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return ok;
}

std::string knownFolder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) out = fromUtf16(path);
  CoTaskMemFree(path);
  return out;
}

// A file's bytes, or nothing when it does not exist.
std::optional<std::string> fileBytes(const std::string& path) {
  if (!exists(path)) return std::nullopt;
  return readSharedBytes(path);
}

void putFile(const std::string& path, const std::optional<std::string>& bytes) {
  DeleteFileW(wide(path).c_str());
  if (bytes) writeBytes(path, *bytes);
}

// The progress the install showed last (its events stay queued, in order):
// 48 while it ran the shortcut script.
int lastProgress() {
  std::vector<installEvent> events;
  for (installEvent event; takeEvent(installEvents, event);) events.push_back(std::move(event));
  int progress = 0;
  for (installEvent& event : events) {
    if (event.kind == eventProgress) progress = event.progress;
    putEvent(installEvents, std::move(event));
  }
  return progress;
}

[[nodiscard]] MaybeError installAgainPast(bool refusalsOnly, const Context& context, bool desktop,
                                          std::chrono::steady_clock::time_point& lastStart) {
  InstallCheckpoint checkpoint;
  for (int attempt = 1;; ++attempt) {
    lastStart = std::chrono::steady_clock::now();
    MaybeError failed = install(context, desktop, postInstallProgress);
    if (!failed || contextDone(context)) return failed;
    // Only the shortcut step's child can show that it never ran, and only
    // where the stand-in is the powershell.exe that runs.
    FailureEvidence evidence{failed->code, !refusalsOnly && lastProgress() == 48 && standInLeftNoRecord()};
    if (!absorbWineFault(attempt, evidence, "an install", failed->text)) return failed;
    checkpoint.restore();
  }
}

}  // namespace

InstallCheckpoint::InstallCheckpoint() {
  std::string local = environmentVariable("LOCALAPPDATA");
  installDir = local.empty() ? "" : local + "\\" + expectedFolderName();
  installDirExisted = !installDir.empty() && GetFileAttributesW(wide(installDir).c_str()) != INVALID_FILE_ATTRIBUTES;
  if (installDirExisted) {
    EXPECT_TRUE(copyTree(installDir, saved.path + "\\TREVALO")) << "cannot save " << installDir;
  }
  std::vector<std::string> paths;
  // The records the stand-ins and the witness keep of their runs.
  for (const char* name : {"TREVALO_FAKE_LOG", "TREVALO_WITNESS_LOG"})
    if (std::string record = environmentVariable(name); !record.empty()) paths.push_back(record);
  for (REFKNOWNFOLDERID folder : {FOLDERID_Programs, FOLDERID_Desktop})
    if (std::string path = knownFolder(folder); !path.empty()) paths.push_back(path + "\\" + expectedShortcutName());
  for (const std::string& path : paths) files.emplace_back(path, fileBytes(path));
  HKEY key = nullptr;
  keyExisted = RegOpenKeyExW(HKEY_CURRENT_USER, uninstallSubkey, 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (!keyExisted) return;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD nameLength = 256, type = 0, size = 0;
    if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    Value value{name, type, std::vector<BYTE>(size)};
    RegQueryValueExW(key, name, nullptr, nullptr, value.data.data(), &size);
    values.push_back(std::move(value));
  }
  RegCloseKey(key);
}

void InstallCheckpoint::restore() const {
  installEvent event;
  while (takeEvent(installEvents, event)) {
  }
  if (!installDir.empty()) removeTree(installDir);
  if (installDirExisted) {
    EXPECT_TRUE(copyTree(saved.path + "\\TREVALO", installDir)) << "cannot put back " << installDir;
  }
  for (const auto& [path, bytes] : files) putFile(path, bytes);
  RegDeleteTreeW(HKEY_CURRENT_USER, uninstallSubkey);
  RegDeleteKeyW(HKEY_CURRENT_USER, uninstallSubkey);
  if (!keyExisted) return;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, uninstallSubkey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  for (const Value& value : values)
    RegSetValueExW(key, value.name.c_str(), 0, value.type, value.data.data(), static_cast<DWORD>(value.data.size()));
  RegCloseKey(key);
}

bool standInLeftNoRecord() {
  std::string record = environmentVariable("TREVALO_FAKE_LOG");
  return !record.empty() && !exists(record);
}

[[nodiscard]] MaybeError installPastWineFaults(const Context& context, bool desktop) {
  std::chrono::steady_clock::time_point lastStart;
  return installAgainPast(false, context, desktop, lastStart);
}

[[nodiscard]] MaybeError installPastWineRefusals(const Context& context, bool desktop,
                                                 std::chrono::steady_clock::time_point& lastStart) {
  return installAgainPast(true, context, desktop, lastStart);
}
