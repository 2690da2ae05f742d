#include "bench/bench_world.h"

#include <windows.h>

#include <shlobj.h>

#include "bench/bench_report.h"
#include "core/path.h"
#include "core/text.h"
#include "tests/support/install_oracle.h"

using namespace trevalo;

namespace {

std::string fullPath(const std::string& path) {
  wchar_t buffer[MAX_PATH * 4];
  DWORD length = GetFullPathNameW(ptr(path).get(), MAX_PATH * 4, buffer, nullptr);
  if (length == 0 || length >= MAX_PATH * 4) benchFailed("no full path for " + path);
  return fromUtf16(buffer, length);
}

bool isFile(const std::string& path) {
  DWORD attributes = GetFileAttributesW(ptr(path).get());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string systemDirectory() {
  wchar_t buffer[MAX_PATH];
  UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
  return fromUtf16(buffer, length);
}

std::string windowsDirectory() {
  wchar_t buffer[MAX_PATH];
  UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
  return fromUtf16(buffer, length);
}

void setVariable(const char* name, const std::string* value) {
  SetEnvironmentVariableW(ptr(name).get(), value ? ptr(*value).get() : nullptr);
}

void removeFolder(const std::string& dir) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(ptr(dir + "\\*").get(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = fromUtf16(found.cFileName);
      if (name == "." || name == "..") continue;
      std::string path = dir + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        removeFolder(path);
      else if (!DeleteFileW(ptr(path).get()))
        benchFailed("cannot remove " + path);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(ptr(dir).get());
}

void removeShortcut(int folder) {
  wchar_t path[MAX_PATH];
  if (SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return;
  DeleteFileW(ptr(fromUtf16(path) + "\\" + expectedShortcutName()).get());
}

}  // namespace

std::string programDirectory() {
  wchar_t buffer[MAX_PATH * 4];
  DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
  std::string path = fromUtf16(buffer, length);
  return path.substr(0, path.find_last_of('\\'));
}

BenchWorld setUpWorld() {
  BenchWorld world;
  std::string here = programDirectory();
  world.buildDir = fullPath(here + "\\..");
  world.setupPath = world.buildDir + "\\TREVALO-Setup.exe";
  world.powershellPath = world.buildDir + "\\tests\\stand-ins\\powershell\\powershell.exe";
  world.regPath = systemDirectory() + "\\reg.exe";
  for (const std::string* program : {&world.setupPath, &world.powershellPath, &world.regPath})
    if (!isFile(*program)) benchFailed("missing " + *program);

  std::string work = here + "\\work";
  CreateDirectoryW(ptr(work).get(), nullptr);
  world.localAppData = work + "\\Local";
  CreateDirectoryW(ptr(world.localAppData).get(), nullptr);
  world.installDir = joinPath({world.localAppData, expectedFolderName()});

  std::string standIns = world.powershellPath.substr(0, world.powershellPath.find_last_of('\\'));
  std::string path = standIns + ";" + systemDirectory() + ";" + windowsDirectory();
  std::string pathExt = ".COM;.EXE;.BAT;.CMD";
  std::string mode = "save";
  setVariable("LOCALAPPDATA", &world.localAppData);
  setVariable("PATH", &path);
  setVariable("PATHEXT", &pathExt);
  setVariable("TREVALO_FAKE_POWERSHELL", &mode);
  for (const char* name : {"TREVALO_FAKE_POWERSHELL_FILE", "TREVALO_FAKE_LOG", "TREVALO_FAKE_MESSAGE"})
    setVariable(name, nullptr);
  return world;
}

void cleanWorld(const BenchWorld& world) {
  removeFolder(world.installDir);
  RegDeleteTreeW(HKEY_CURRENT_USER, ptr(expectedUninstallSubkey()).get());
  removeShortcut(CSIDL_PROGRAMS);
  removeShortcut(CSIDL_DESKTOPDIRECTORY);
}

namespace {

BOOL CALLBACK addResourceSize(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR total) {
  HRSRC resource = FindResourceW(module, name, type);
  if (resource) *reinterpret_cast<unsigned long long*>(total) += SizeofResource(module, resource);
  return TRUE;
}

}  // namespace

PayloadSizes payloadSizes(const std::string& setupPath) {
  HMODULE module = LoadLibraryExW(ptr(setupPath).get(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) benchFailed("cannot open the resources of " + setupPath);
  PayloadSizes sizes{};
  int i = 0;
  for (const std::string& name : expectedFiles()) {
    // Each file's record gives its size (a little-endian u64 at 16).
    HRSRC resource = FindResourceW(module, ptr(name).get(), RT_RCDATA);
    HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    const unsigned char* record = loaded ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
    if (!record || SizeofResource(module, resource) < 24)
      benchFailed("no payload resource " + name + " in " + setupPath);
    for (int b = 7; b >= 0; --b) sizes.files[i] = sizes.files[i] << 8 | record[16 + b];
    sizes.plain += sizes.files[i];
    if (sizes.files[i] > sizes.largest) sizes.largest = sizes.files[i];
    ++i;
  }
  EnumResourceNamesW(module, RT_RCDATA, addResourceSize, reinterpret_cast<LONG_PTR>(&sizes.total));
  FreeLibrary(module);
  return sizes;
}
