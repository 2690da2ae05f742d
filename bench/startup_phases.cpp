// main's start-up steps again, from the same libraries and resources as
// TREVALO-Setup.exe, each stamped with the milliseconds since the process
// was created; process_bench runs it to tell where the start-up time goes.
// It writes "<step>\t<ms>" lines to work\phases.txt beside it and ends
// after the first paint.
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/log_file.h"
#include "app/main_window.h"
#include "app/single_instance.h"
#include "bench/bench_world.h"
#include "core/log.h"
#include "core/text.h"
#include "ui/draw.h"
#include "ui/frame.h"

using namespace trevalo;

namespace {

std::string stamps;

void stamp(const char* step) {
  FILETIME created, exited, kernel, user, now;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  GetSystemTimePreciseAsFileTime(&now);
  ULARGE_INTEGER from{{created.dwLowDateTime, created.dwHighDateTime}}, to{{now.dwLowDateTime, now.dwHighDateTime}};
  char line[96];
  std::snprintf(line, sizeof line, "%s\t%.2f\n", step, static_cast<double>(to.QuadPart - from.QuadPart) / 10000.0);
  stamps += line;
}

}  // namespace

int main() {
  stamp("main entered");
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  LogFile log = openLogFile();
  SingleInstance instance = claimSingleInstance();
  logMessage("TREVALO Setup v9 started");
  SetProcessDPIAware();
  HINSTANCE module = GetModuleHandleW(nullptr);
  createFonts();
  stamp("log, mutex, fonts");
  appIcon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 164, 164, 0));
  stamp("icon");
  registerWindowClass(module);
  createMainWindow(module);
  stamp("window and first paint");
  std::FILE* out = _wfopen(ptr(programDirectory() + "\\work\\phases.txt").get(), L"ab");
  if (!out) return 1;
  std::fputs(stamps.c_str(), out);
  std::fclose(out);
  return 0;
}
