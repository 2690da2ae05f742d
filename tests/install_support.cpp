#include "tests/install_support.h"

#include "engine/install.h"
#include "engine/install_state.h"
#include "engine/payload.h"
#include "engine/process_runner.h"
#include "engine/core/text.h"
#include "platform/system.h"

using namespace trevalo;

namespace {

const wchar_t uninstallSubkey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TREVALO";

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
  for (const char* name :
       {"TREVALO_FAKE_POWERSHELL", "TREVALO_FAKE_MESSAGE", "TREVALO_FAKE_REG_FAIL", "TREVALO_FAKE_REG_HANG",
        "TREVALO_FAKE_CODEPAGE", "TREVALO_FAKE_DELAY_MS"})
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
  installDir = value + "\\TREVALO";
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
  setVariable("PATH", (standIns + "\\powershell;" + standIns + "\\reg;" + childSystemDirectory() + ";" + windowsDirectory())
                          .c_str());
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
  if (RegGetValueW(HKEY_CURRENT_USER, uninstallSubkey, ptr(name).get(), RRF_RT_ANY | RRF_NOEXPAND, &type,
                   buffer.data(), &size) != ERROR_SUCCESS)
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

std::string expectedScript(const std::string& quotedExecutable, const std::string& quotedDir,
                           const std::string& quotedIcon, bool desktop) {
  std::string script =
      "$ErrorActionPreference='Stop';$ws=New-Object -ComObject WScript.Shell;$programs=[Environment]::GetFolderPath("
      "'Programs');$start=Join-Path $programs 'TREVALO.lnk';$s=$ws.CreateShortcut($start);$s.TargetPath=";
  script += quotedExecutable;
  script += ";$s.WorkingDirectory=";
  script += quotedDir;
  script += ";$s.Description='TREVALO — европейская рулетка';$s.IconLocation=";
  script += quotedIcon;
  script += ";$s.Save();";
  if (!desktop) return script;
  script +=
      "$desk=[Environment]::GetFolderPath('Desktop');$dp=Join-Path $desk 'TREVALO.lnk';$d=$ws.CreateShortcut($dp);$d."
      "TargetPath=";
  script += quotedExecutable;
  script += ";$d.WorkingDirectory=";
  script += quotedDir;
  script += ";$d.Description='TREVALO — европейская рулетка';$d.IconLocation=";
  script += quotedIcon;
  script += ";$d.Save();";
  return script;
}

namespace {

// The child's text after its step's prefix, or false where it is no child's.
bool childFailure(const std::string& failure, std::string& rest, std::string& name) {
  const std::pair<std::string, std::string> children[] = {{"регистрация приложения: ", "reg.exe"},
                                                          {"создание ярлыков: ", "powershell.exe"}};
  for (const auto& [step, child] : children) {
    if (!failure.starts_with(step)) continue;
    rest = failure.substr(step.size());
    name = child;
    return true;
  }
  return false;
}

bool wineFault(const std::string& failure, bool refusalsOnly) {
  return refusalsOnly ? wineChildStartRefused(failure) : wineChildStartFault(failure);
}

[[nodiscard]] MaybeError installAgainPast(bool refusalsOnly, const Context& context, bool desktop,
                                          std::chrono::steady_clock::time_point& lastStart) {
  lastStart = std::chrono::steady_clock::now();
  MaybeError failed = install(context, desktop);
  for (int again = 1; again <= 2 && failed && wineFault(failed->text, refusalsOnly) && !contextDone(context);
       ++again) {
    std::printf("Wine failed a child's start (%s); the install is made again\n", failed->text.c_str());
    std::fflush(stdout);
    installEvent event;
    while (takeEvent(installEvents, event)) {
    }
    lastStart = std::chrono::steady_clock::now();
    failed = install(context, desktop);
  }
  return failed;
}

}  // namespace

bool wineChildStartFault(const std::string& failure) {
  std::string rest, name;
  return childFailure(failure, rest, name) &&
         (rest == name + ": превышено время ожидания" || wineRefusedRunText(rest, name));
}

bool wineChildStartRefused(const std::string& failure) {
  std::string rest, name;
  return childFailure(failure, rest, name) && wineRefusedRunText(rest, name);
}

[[nodiscard]] MaybeError installPastWineStarts(const Context& context, bool desktop) {
  std::chrono::steady_clock::time_point lastStart;
  return installAgainPast(false, context, desktop, lastStart);
}

[[nodiscard]] MaybeError installPastWineRefusals(const Context& context, bool desktop,
                                                 std::chrono::steady_clock::time_point& lastStart) {
  return installAgainPast(true, context, desktop, lastStart);
}
