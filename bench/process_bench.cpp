// TREVALO-Setup.exe itself, started as a user starts it and watched from
// outside, the way nothing inside it could bias:
//  - Start-up: from CreateProcess to the first frame on the screen, against
//    minimal_window.exe measured the same way, alternately, round by round.
//    "On the screen" is read back from the screen itself (GetPixel on the
//    screen's device context): a pixel of the window's background, which
//    both programs paint in the same colour at the same place.
//  - Where the start-up goes: startup_phases.exe (main's steps again) is
//    run and the median time of each of its steps printed.
//  - Memory: the installer's private bytes, sampled every millisecond from
//    the click on the install button until the finished page is on the
//    screen; the figure is the highest sample.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/placement.h"
#include "bench/bench_report.h"
#include "bench/bench_world.h"
#include "core/text.h"

using namespace trevalo;

namespace {

constexpr int startRounds = 31;
constexpr int memoryRounds = 5;
constexpr double timeoutMs = 60000;

// Client points and their colours in the first frame and the finished page.
constexpr POINT backgroundPoint{940, 300};
const COLORREF background = RGB(0x07, 0x0D, 0x22);
constexpr POINT successPoint{388, 340};
const COLORREF success = RGB(0x1C, 0x73, 0x63);
// Inside the install button.
const LPARAM installButton = MAKELPARAM(800, 550);

HDC screen = nullptr;
WindowOrigin origin;

COLORREF screenPixel(POINT client) { return GetPixel(screen, origin.x + client.x, origin.y + client.y); }

struct Started {
  PROCESS_INFORMATION process{};
  double firstFrameMs = 0;
  std::string linuxProcess;  // Z:\\proc\\<pid> under Wine, see privateMiB
  double imageMiB = 0;       // the executable image's share of RssAnon under Wine
};

void ended(Started& started) {
  CloseHandle(started.process.hThread);
  CloseHandle(started.process.hProcess);
}

bool exited(const Started& started) { return WaitForSingleObject(started.process.hProcess, 0) == WAIT_OBJECT_0; }

std::string readSmallFile(const std::string& path) {
  HANDLE file = CreateFileW(ptr(path).get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Wine's GetProcessMemoryInfo reports no private bytes, so they are read
// where Wine keeps them: the Linux process that runs the Windows one, whose
// anonymous memory (RssAnon, and VmSwap should any be swapped out) is its
// private memory. Under Wine the Linux root is drive Z:. Returns that
// process's folder under Z:\\proc, or "" when there is none (not under Wine).
std::string linuxProcessOf(const std::string& program) {
  std::string wanted = lower(program);
  std::string found;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(L"Z:\\proc\\*", &entry);
  if (search == INVALID_HANDLE_VALUE) return "";
  do {
    std::string name = fromUtf16(entry.cFileName);
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string commandLine = readSmallFile("Z:\\proc\\" + name + "\\cmdline");
    std::string first = lower(commandLine.substr(0, commandLine.find('\0')));
    if (first == wanted || first == "\"" + wanted + "\"") {
      if (!found.empty()) benchFailed("two Linux processes run " + program);
      found = "Z:\\proc\\" + name;
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return found;
}

double kibField(const std::string& text, const char* field) {
  std::size_t at = text.find(field);
  if (at == std::string::npos) return 0;
  return std::strtod(text.c_str() + at + std::strlen(field), nullptr);
}

// Wine reads an executable whose sections are not page-aligned in the file
// into anonymous memory, so RssAnon holds the whole image, payload included;
// Windows maps an image from its file and never counts it as private bytes.
// This is the image's share, from the memory map: the anonymous pages from
// the mapping of the executable's first page up to its SizeOfImage.
double imageMiB(const std::string& linuxProcess, const std::string& program) {
  std::string headers = readSmallFile(program).substr(0, 4096);
  if (headers.size() < 0x200) benchFailed("cannot read " + program);
  auto little = [&](std::size_t at) {
    return static_cast<unsigned long>(static_cast<unsigned char>(headers[at])) |
           static_cast<unsigned long>(static_cast<unsigned char>(headers[at + 1])) << 8 |
           static_cast<unsigned long>(static_cast<unsigned char>(headers[at + 2])) << 16 |
           static_cast<unsigned long>(static_cast<unsigned char>(headers[at + 3])) << 24;
  };
  unsigned long imageSize = little(little(0x3C) + 24 + 56);
  std::string name = lower(program.substr(program.find_last_of('\\') + 1));
  std::string map = readSmallFile(linuxProcess + "\\smaps");
  unsigned long base = 0, end = 0, regionStart = 0, regionEnd = 0;
  double kib = 0;
  std::size_t at = 0;
  while (at < map.size()) {
    std::size_t next = map.find('\n', at);
    if (next == std::string::npos) next = map.size();
    std::string line = map.substr(at, next - at);
    at = next + 1;
    char* rest = nullptr;
    unsigned long start = std::strtoul(line.c_str(), &rest, 16);
    if (rest && *rest == '-' && rest != line.c_str()) {
      regionStart = start;
      regionEnd = std::strtoul(rest + 1, nullptr, 16);
      if (base == 0 && lower(line).find("/" + name) != std::string::npos) {
        base = regionStart;
        end = base + imageSize;
      }
    } else if (line.rfind("Anonymous:", 0) == 0 && base != 0 && regionStart >= base && regionEnd <= end) {
      kib += kibField(line, "Anonymous:");
    }
  }
  if (base == 0) benchFailed("no mapping of " + program + " in " + linuxProcess + "\\smaps");
  return kib / 1024.0;
}

// Private bytes in MiB: under Wine the Linux process's anonymous memory
// without the executable's image (see imageMiB), elsewhere Windows' own count.
double privateMiB(const Started& started) {
  if (!started.linuxProcess.empty()) {
    std::string status = readSmallFile(started.linuxProcess + "\\status");
    if (status.find("RssAnon:") == std::string::npos) benchFailed("no RssAnon in " + started.linuxProcess);
    return (kibField(status, "RssAnon:") + kibField(status, "VmSwap:")) / 1024.0 - started.imageMiB;
  }
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(started.process.hProcess, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                            sizeof counters))
    benchFailed("GetProcessMemoryInfo failed");
  return static_cast<double>(counters.PrivateUsage) / (1024.0 * 1024.0);
}

// Starts the program and returns once its first frame is on the screen.
Started start(const std::string& program) {
  double wait = nowMs();
  while (screenPixel(backgroundPoint) == background) {
    if (nowMs() - wait > 5000) benchFailed("a window of the previous run is still on the screen");
    Sleep(1);
  }
  Started started;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std::string commandLine = "\"" + program + "\"";
  auto line = ptr(commandLine);
  double begin = nowMs();
  if (!CreateProcessW(ptr(program).get(), line.get(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started.process))
    benchFailed("cannot start " + program);
  while (screenPixel(backgroundPoint) != background) {
    if (exited(started)) benchFailed(program + " ended before its window showed");
    if (nowMs() - begin > timeoutMs) benchFailed(program + " showed no window");
    Sleep(1);
  }
  started.firstFrameMs = nowMs() - begin;
  started.linuxProcess = linuxProcessOf(program);
  if (!started.linuxProcess.empty()) started.imageMiB = imageMiB(started.linuxProcess, program);
  return started;
}

struct WindowSearch {
  DWORD process;
  HWND found;
};

BOOL CALLBACK visibleWindowOf(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->process || !IsWindowVisible(window)) return TRUE;
  search->found = window;
  return FALSE;
}

HWND windowOf(const Started& started) {
  WindowSearch search{started.process.dwProcessId, nullptr};
  EnumWindows(visibleWindowOf, reinterpret_cast<LPARAM>(&search));
  if (!search.found) benchFailed("no window of the started program");
  return search.found;
}

// Closes the window as Windows asks a program to, and waits for the end.
void close(Started& started) {
  PostMessageW(windowOf(started), WM_CLOSE, 0, 0);
  if (WaitForSingleObject(started.process.hProcess, 20000) != WAIT_OBJECT_0) {
    TerminateProcess(started.process.hProcess, 1);
    benchFailed("the program did not end after WM_CLOSE");
  }
  ended(started);
}

// Runs startup_phases.exe `runs` times and prints the median time of each
// of its steps.
void printStartupPhases(const BenchWorld& world, int runs) {
  std::string program = programDirectory() + "\\startup_phases.exe";
  std::string file = programDirectory() + "\\work\\phases.txt";
  DeleteFileW(ptr(file).get());
  for (int run = 0; run < runs; ++run) {
    cleanWorld(world);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    auto line = ptr("\"" + program + "\"");
    if (!CreateProcessW(ptr(program).get(), line.get(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
      benchFailed("cannot start " + program);
    WaitForSingleObject(process.hProcess, 60000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  std::vector<std::string> steps;
  std::vector<std::vector<double>> times;
  std::string text = readSmallFile(file);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string step = line.substr(0, tab);
    std::size_t i = 0;
    while (i < steps.size() && steps[i] != step) ++i;
    if (i == steps.size()) {
      steps.push_back(step);
      times.emplace_back();
    }
    times[i].push_back(std::strtod(line.c_str() + tab + 1, nullptr));
  }
  if (steps.empty() || times[0].size() != static_cast<std::size_t>(runs)) benchFailed("startup_phases.exe wrote no steps");
  std::string note;
  for (std::size_t i = 0; i < steps.size(); ++i)
    note += (i ? ", " : "") + steps[i] + " at " + number(medianOf(times[i]), 1, "ms");
  printNote("start-up steps of the installer (after the process was created, medians of " + std::to_string(runs) +
            "): " + note);
}

struct Memory {
  double idle = 0, peak = 0;
};

Memory installWatched(const BenchWorld& world) {
  cleanWorld(world);
  Started started = start(world.setupPath);
  Memory memory;
  memory.idle = privateMiB(started);
  HWND window = windowOf(started);
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, installButton);
  PostMessageW(window, WM_LBUTTONUP, 0, installButton);
  double begin = nowMs();
  while (screenPixel(successPoint) != success) {
    memory.peak = std::max(memory.peak, privateMiB(started));
    if (exited(started)) benchFailed("the installer ended during the install");
    if (nowMs() - begin > timeoutMs) benchFailed("the install did not finish");
    Sleep(1);
  }
  memory.peak = std::max(memory.peak, privateMiB(started));
  close(started);
  return memory;
}

}  // namespace

int main() {
  BenchWorld world = setUpWorld();
  std::string minimal = programDirectory() + "\\minimal_window.exe";
  screen = GetDC(nullptr);
  origin = centredOrigin(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 980, 620);

  // Warm-up, unmeasured: the loader, the fonts and the file cache.
  for (const std::string& program : {world.setupPath, minimal}) {
    Started started = start(program);
    close(started);
  }

  std::vector<double> ratios, installer, bare, bareMemory;
  for (int round = 0; round < startRounds; ++round) {
    double setupMs = 0, minimalMs = 0;
    for (int side = 0; side < 2; ++side) {
      bool setupSide = (side == 0) == (round % 2 == 0);
      if (setupSide) cleanWorld(world);
      Started started = start(setupSide ? world.setupPath : minimal);
      (setupSide ? setupMs : minimalMs) = started.firstFrameMs;
      if (!setupSide) bareMemory.push_back(privateMiB(started));
      close(started);
    }
    ratios.push_back(setupMs / minimalMs);
    installer.push_back(setupMs);
    bare.push_back(minimalMs);
  }
  printFigure("Start-up to first frame / minimal window", ratios, 3, "", "<= 1.15", medianOf(ratios) <= 1.15);
  printNote("start-up: installer " + number(medianOf(installer), 0, "ms") + ", minimal window " +
            number(medianOf(bare), 0, "ms") + " (medians of " + std::to_string(startRounds) + " rounds)");
  printStartupPhases(world, 15);

  PayloadSizes payload = payloadSizes(world.setupPath);
  double goal = (2.0 * static_cast<double>(payload.largest) + static_cast<double>(payload.total)) / (1024.0 * 1024.0) + 8.0;
  std::vector<double> peaks, idle;
  for (int round = 0; round < memoryRounds; ++round) {
    Memory memory = installWatched(world);
    peaks.push_back(memory.peak);
    idle.push_back(memory.idle);
  }
  cleanWorld(world);
  printFigure("Memory: peak private bytes during an install", peaks, 1, "MiB",
              "<= " + number(goal, 1, "MiB") + " (2 x " + number(payload.largest / 1024.0, 0, "KiB") + " + " +
                  number(payload.total / 1024.0, 0, "KiB") + " + 8 MiB)",
              medianOf(peaks) <= goal);
  printNote("memory: installer window idle before the click " + number(medianOf(idle), 1, "MiB") +
            "; minimal window after its first frame " + number(medianOf(bareMemory), 1, "MiB") +
            " (the platform's own share)");
  ReleaseDC(nullptr, screen);
  return 0;
}
