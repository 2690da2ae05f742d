// The installer's own size: TREVALO-Setup.exe's bytes minus the payload it
// carries (its RCDATA resources: the compressed files and their records), also without its icon group, and the
// sections that make it up. One build gives one size: no repetition needed.
//   size_bench.exe  (reads TREVALO-Setup.exe from the build folder)
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/bench_world.h"
#include "core/text.h"

using namespace trevalo;

namespace {

constexpr double goalKiB = 150;

std::string readWhole(const std::string& path) {
  HANDLE file = CreateFileW(ptr(path).get(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) benchFailed("cannot open " + path);
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

BOOL CALLBACK addIconSize(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR total) {
  HRSRC resource = FindResourceW(module, name, type);
  if (resource) *reinterpret_cast<unsigned long long*>(total) += SizeofResource(module, resource);
  return TRUE;
}

// The bytes of the installer's icon group: its seven images (copies of the
// payload TREVALO.ico's PNGs) and the group directory.
unsigned long long iconGroupBytes(const std::string& path) {
  HMODULE module = LoadLibraryExW(ptr(path).get(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) benchFailed("cannot open the resources of " + path);
  unsigned long long total = 0;
  EnumResourceNamesW(module, RT_ICON, addIconSize, reinterpret_cast<LONG_PTR>(&total));
  EnumResourceNamesW(module, RT_GROUP_ICON, addIconSize, reinterpret_cast<LONG_PTR>(&total));
  FreeLibrary(module);
  return total;
}

unsigned long little(const std::string& bytes, std::size_t at, int width) {
  unsigned long value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

}  // namespace

int main() {
  std::string setup = setUpWorld().setupPath;
  std::string file = readWhole(setup);
  PayloadSizes payload = payloadSizes(setup);
  double own = static_cast<double>(file.size() - payload.total) / 1024.0;
  printFigure("Size: executable minus payload", {own}, 1, "KiB", "<= 150 KiB", own <= goalKiB);
  // The same without the icon group, whose size the vendor's icon sets.
  unsigned long long icon = iconGroupBytes(setup);
  double code = own - static_cast<double>(icon) / 1024.0;
  printFigure("Size: the same without the icon group", {code}, 1, "KiB", "<= 150 KiB", code <= goalKiB);

  // Where the rest goes: each section's size in the file (the resource
  // section without the payload).
  std::size_t pe = little(file, 0x3C, 4);
  std::size_t sections = little(file, pe + 6, 2);
  std::size_t table = pe + 24 + little(file, pe + 20, 2);
  std::string parts;
  for (std::size_t i = 0; i < sections; ++i) {
    std::size_t at = table + 40 * i;
    std::string name = file.substr(at, 8).c_str();
    unsigned long long raw = little(file, at + 16, 4);
    if (name == ".rsrc") raw -= payload.total;
    parts += (parts.empty() ? "" : ", ") + name + " " + number(raw / 1024.0, 1, "KiB");
  }
  printNote("size: " + parts + " (of which the icon group " + number(icon / 1024.0, 1, "KiB") + "); headers " +
            number(little(file, pe + 24 + 60, 4) / 1024.0, 1, "KiB") + "; payload " +
            number(payload.total / 1024.0, 1, "KiB") + " (compressed; " + number(payload.plain / 1024.0, 1, "KiB") +
            " installed) not counted");
  return 0;
}
