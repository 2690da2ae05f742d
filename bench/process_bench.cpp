// TREVALO-Setup.exe itself, started as a user starts it and watched from
// outside, the way nothing inside it could bias:
//  - Start-up: from CreateProcess to the first frame on the screen, against
//    minimal_window.exe measured the same way, alternately, round by round.
//    "On the screen" is read back from the screen itself (GetPixel on the
//    screen's device context): a pixel of the window's background, which
//    both programs paint in the same colour at the same place.
//  - Where the start-up goes: startup_phases.exe (main's steps again) is
//    run and the median time of each of its steps printed.
//  - The first frame as the screen shows it: from the window's first
//    pixels on the screen (any pixel of its rectangle changing from the
//    desktop's) to its whole first frame there, against
//    minimal_frame_window.exe, which paints the same frame with straight
//    calls, read by the same probe (screen_probe.h), alternately.
//  - Memory: the installer's private bytes, sampled every millisecond from
//    the click on the install button until the finished page is on the
//    screen; the figure is the highest sample. Under Wine, what Wine alone
//    holds there is left out (see wine_memory.h).
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/placement.h"
#include "bench/bench_report.h"
#include "bench/bench_world.h"
#include "bench/screen_probe.h"
#include "bench/wine_memory.h"
#include "core/text.h"
#include "platform/handle.h"

using namespace trevalo;

namespace {

const int startRounds = roundsOf(31, 3);
const int phaseRuns = roundsOf(15, 3);
const int firstFrameRounds = roundsOf(21, 3);
const int memoryRounds = roundsOf(5, 2);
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
  double launchedMs = 0;
  double firstFrameMs = 0;
  std::string linuxProcess;  // Z:\\proc\\<pid> under Wine, see privateMiB
  double imageMiB = 0;       // the executable image's share of RssAnon under Wine
  StackWatch stacks;         // under Wine
};

void ended(Started& started) {
  CloseHandle(started.process.hThread);
  CloseHandle(started.process.hProcess);
}

bool exited(const Started& started) { return WaitForSingleObject(started.process.hProcess, 0) == WAIT_OBJECT_0; }

// Private bytes in MiB at one moment: under Wine the Linux process's
// anonymous memory less the image and the zeros Wine wrote into the thread
// stacks (see wine_memory.h), elsewhere Windows' own count. The stacks are
// looked at before and after the memory, and the smaller count is left
// out, so a thread that starts or a stack that Wine frees in between never
// makes the figure smaller than it is.
double privateMiB(Started& started) {
  if (!started.linuxProcess.empty()) {
    double zeroBefore = zeroStackMiB(started.stacks, linuxMemory(started.linuxProcess).threads);
    LinuxMemory now = linuxMemory(started.linuxProcess);
    double zeroAfter = zeroStackMiB(started.stacks, now.threads);
    return now.anonymousMiB - started.imageMiB - std::min(zeroBefore, zeroAfter);
  }
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(started.process.hProcess, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                            sizeof counters))
    benchFailed("GetProcessMemoryInfo failed");
  return static_cast<double>(counters.PrivateUsage) / (1024.0 * 1024.0);
}

// Starts the program once the previous run's window has gone.
Started launch(const std::string& program) {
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
  started.launchedMs = nowMs();
  if (!CreateProcessW(ptr(program).get(), line.get(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started.process))
    benchFailed("cannot start " + program);
  return started;
}

// Returns once the launched program's first frame is on the screen.
void awaitFirstFrame(Started& started, const std::string& program) {
  while (screenPixel(backgroundPoint) != background) {
    if (exited(started)) benchFailed(program + " ended before its window showed");
    if (nowMs() - started.launchedMs > timeoutMs) benchFailed(program + " showed no window");
    Sleep(1);
  }
  started.firstFrameMs = nowMs() - started.launchedMs;
}

// Under Wine, the program's Linux process and the watch on its stacks.
void findLinuxProcess(Started& started, const std::string& program) {
  started.linuxProcess = linuxProcessOf(program);
  if (!started.linuxProcess.empty()) watchStacks(started.stacks, started.process.hProcess, started.linuxProcess);
}

// Starts the program and returns once its first frame is on the screen.
// The Linux process is looked for only then: the search takes tens of
// milliseconds.
Started start(const std::string& program) {
  Started started = launch(program);
  awaitFirstFrame(started, program);
  findLinuxProcess(started, program);
  if (!started.linuxProcess.empty()) started.imageMiB = imageMiB(started.linuxProcess, program);
  return started;
}

HWND windowOf(const Started& started) {
  HWND window = visibleWindowOf(started.process.dwProcessId);
  if (!window) benchFailed("no window of the started program");
  return window;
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
    if (!CreateProcessW(ptr(program).get(), line.get(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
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
  if (steps.empty() || times[0].size() != static_cast<std::size_t>(runs))
    benchFailed("startup_phases.exe wrote no steps");
  std::string note;
  for (std::size_t i = 0; i < steps.size(); ++i)
    note += (i ? ", " : "") + steps[i] + " at " + number(medianOf(times[i]), 1, "ms");
  printNote("start-up steps of the installer (after the process was created, medians of " + std::to_string(runs) +
            "): " + note);
}

// The desktop's colour while the first frames are watched: one neither
// window paints.
const COLORREF desktopColour = RGB(0x3A, 0x6E, 0xA5);

struct FirstFrames {
  std::vector<double> times, visible, appeared, black, pictures, reads;
  FirstFrame last;  // the last settled frame, with the window's region
};

void watchOnce(ScreenProbe& probe, const std::string& program, FirstFrames& into) {
  showDesktop(probe);
  Started started = launch(program);
  FirstFrame first = watchFirstFrame(probe, started.process.hProcess, started.launchedMs, 300, timeoutMs);
  close(started);
  into.times.push_back(first.wholeMs - first.appearedMs);
  into.visible.push_back(first.appearedMs - first.visibleMs);
  into.appeared.push_back(first.appearedMs);
  into.black.push_back(first.blackMs);
  into.pictures.push_back(first.pictures);
  into.reads.push_back(first.readMs);
  into.last = std::move(first);
}

// The installer's time from its first pixels on the screen to its whole
// first frame there, against the minimal window's painting the same frame.
void measureFirstFrames(const BenchWorld& world) {
  std::string minimal = programDirectory() + "\\minimal_frame_window.exe";
  ScreenProbe probe = openScreenProbe(screen, {origin.x, origin.y, origin.x + 980, origin.y + 620}, desktopColour);
  FirstFrames installer, bare;
  for (int round = 0; round < firstFrameRounds; ++round) {
    printRound("first frame on the screen: installer and minimal window", round, firstFrameRounds);
    for (int side = 0; side < 2; ++side) {
      bool setupSide = (side == 0) == (round % 2 == 0);
      if (setupSide) cleanWorld(world);
      watchOnce(probe, setupSide ? world.setupPath : minimal, setupSide ? installer : bare);
    }
  }
  // Both must settle on the same frame within the installer's region, and
  // outside it, at the rounded corners, the desktop must show.
  PixelsApart apart = pixelsApart(probe, installer.last, bare.last.frame);
  if (apart.count)
    benchFailed("the minimal window's first frame is not the installer's: " + std::to_string(apart.count) +
                " pixels differ on the screen, " + apart.first);
  closeScreenProbe(probe);
  double floor = medianOf(bare.times);
  // 16.7 ms is one frame at 60 Hz.
  printFigure("First frame: appearance to whole frame", installer.times, 1, "ms",
              "<= minimal window's " + number(floor, 1) + " + 16.7 ms", medianOf(installer.times) <= floor + 16.7);
  auto both = [&](const char* what, const std::vector<double>& mine, const std::vector<double>& floors, int decimals) {
    return std::string(what) + ": installer " + number(medianOf(mine), decimals, "ms") + " (" +
           number(lowestOf(mine), decimals) + " to " + number(highestOf(mine), decimals) + "), minimal window " +
           number(medianOf(floors), decimals, "ms") + " (" + number(lowestOf(floors), decimals) + " to " +
           number(highestOf(floors), decimals) + ")";
  };
  printNote("first frame on the screen (" + std::to_string(firstFrameRounds) + " rounds each, the screen read every " +
            number(medianOf(installer.reads), 1, "ms") +
            "; medians, min to max): " + both("appearance to whole frame", installer.times, bare.times, 1) + "; " +
            both("first pixels after the launch", installer.appeared, bare.appeared, 0) + "; " +
            both("visible window to its first pixels", installer.visible, bare.visible, 1) + "; at most " +
            number(highestOf(installer.pictures), 0) + " and " + number(highestOf(bare.pictures), 0) +
            " pictures in between, black for " + number(highestOf(installer.black), 1) + " and " +
            number(highestOf(bare.black), 1, "ms") +
            "; the same pixels within the installer's region, the desktop in the " +
            std::to_string(std::count(installer.last.inRegion.begin(), installer.last.inRegion.end(), false)) +
            " outside it");
}

struct Memory {
  double idle = 0, peak = 0;
  double wholePeak = 0;     // under Wine, the peak with nothing of the stacks left out
  double stacksAtPeak = 0;  // under Wine, what the stacks' zeros left out of the peak
  double moduleCopies = 0;  // under Wine, Wine's DLLs' relocated pages at the install's end
};

// Under Wine, the stacks' zeros are looked at over and over, from before
// the click to the end of the install, on a thread of their own: the
// memory itself is still read every millisecond. Each look is timed.
struct StackLooks {
  StackWatch* watch = nullptr;
  std::string linuxProcess;
  struct Look {
    double begin, end, zeroMiB;
  };
  std::vector<Look> looks;
  std::atomic<int> done{0};
  std::atomic<bool> stop{false};
};

DWORD WINAPI lookAtStacks(void* parameter) {
  auto* stacks = static_cast<StackLooks*>(parameter);
  while (!stacks->stop) {
    double begin = nowMs();
    double zero = zeroStackMiB(*stacks->watch, linuxMemory(stacks->linuxProcess).threads);
    stacks->looks.push_back({begin, nowMs(), zero});
    ++stacks->done;
    Sleep(1);
  }
  return 0;
}

// What a memory reading taken from `begin` to `end` leaves out: the
// smaller of the last look that ended before it and the first that began
// after it (as privateMiB does), nothing when either is missing.
double zerosAround(const std::vector<StackLooks::Look>& looks, double begin, double end) {
  const StackLooks::Look* before = nullptr;
  const StackLooks::Look* after = nullptr;
  for (const StackLooks::Look& look : looks) {
    if (look.end <= begin) before = &look;
    if (look.begin >= end && !after) after = &look;
  }
  return before && after ? std::min(before->zeroMiB, after->zeroMiB) : 0;
}

Memory installWatched(const BenchWorld& world) {
  cleanWorld(world);
  Started started = launch(world.setupPath);
  awaitFirstFrame(started, world.setupPath);
  findLinuxProcess(started, world.setupPath);
  bool underWine = !started.linuxProcess.empty();
  StackLooks stacks;
  stacks.watch = &started.stacks;
  stacks.linuxProcess = started.linuxProcess;
  UniqueHandle looking;
  if (underWine) {
    looking.reset(CreateThread(nullptr, 0, lookAtStacks, &stacks, 0, nullptr));
    if (!looking.valid()) benchFailed("cannot start the thread that looks at the stacks");
    // The first look is taken while the image's share is read, so the
    // click comes no later than without the looks.
    started.imageMiB = imageMiB(started.linuxProcess, world.setupPath);
    while (stacks.done < 1) Sleep(0);
  }

  // Under Wine each reading is the anonymous memory less the image, timed;
  // the stacks' zeros are left out once the looks are all in.
  struct Reading {
    double begin, end, miB;
  };
  auto read = [&] {
    double begin = nowMs();
    double miB = underWine ? linuxMemory(started.linuxProcess).anonymousMiB - started.imageMiB : privateMiB(started);
    return Reading{begin, nowMs(), miB};
  };
  Reading idle = read();
  Memory memory;
  std::vector<Reading> readings;
  HWND window = windowOf(started);
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, installButton);
  PostMessageW(window, WM_LBUTTONUP, 0, installButton);
  double begin = nowMs();
  for (;;) {
    bool finished = screenPixel(successPoint) == success;
    readings.push_back(read());
    if (finished) break;
    if (exited(started)) benchFailed("the installer ended during the install");
    if (nowMs() - begin > timeoutMs) benchFailed("the install did not finish");
    Sleep(1);
  }
  if (underWine) {
    memory.moduleCopies = moduleCopiesMiB(started.linuxProcess);
    // Two more looks, so that one begins after the last reading.
    for (int seen = stacks.done; stacks.done < seen + 2;) Sleep(1);
    stacks.stop = true;
    WaitForSingleObject(looking.get(), INFINITE);
  }
  memory.idle = idle.miB - zerosAround(stacks.looks, idle.begin, idle.end);
  for (const Reading& reading : readings) {
    double left = zerosAround(stacks.looks, reading.begin, reading.end);
    memory.wholePeak = std::max(memory.wholePeak, reading.miB);
    if (reading.miB - left > memory.peak) {
      memory.peak = reading.miB - left;
      memory.stacksAtPeak = left;
    }
  }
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

  std::vector<double> ratios, installer, bare, bareMemory, bareCopies;
  for (int round = 0; round < startRounds; ++round) {
    printRound("start-up: installer and minimal window", round, startRounds);
    double setupMs = 0, minimalMs = 0;
    for (int side = 0; side < 2; ++side) {
      bool setupSide = (side == 0) == (round % 2 == 0);
      if (setupSide) cleanWorld(world);
      Started started = start(setupSide ? world.setupPath : minimal);
      (setupSide ? setupMs : minimalMs) = started.firstFrameMs;
      if (!setupSide) {
        bareMemory.push_back(privateMiB(started));
        if (!started.linuxProcess.empty()) bareCopies.push_back(moduleCopiesMiB(started.linuxProcess));
      }
      close(started);
    }
    ratios.push_back(setupMs / minimalMs);
    installer.push_back(setupMs);
    bare.push_back(minimalMs);
  }
  printFigure("Start-up to first frame / minimal window", ratios, 3, "", "<= 1.15", medianOf(ratios) <= 1.15);
  printNote("start-up: installer " + number(medianOf(installer), 0, "ms") + ", minimal window " +
            number(medianOf(bare), 0, "ms") + " (medians of " + std::to_string(startRounds) + " rounds)");
  printProgress("start-up steps of the installer");
  printStartupPhases(world, phaseRuns);
  measureFirstFrames(world);

  PayloadSizes payload = payloadSizes(world.setupPath);
  double goal = (2.0 * static_cast<double>(payload.largest) + static_cast<double>(payload.total)) / (1024.0 * 1024.0) +
                8.0;
  std::vector<double> peaks, idle, wholePeaks, stacksAtPeaks, copies;
  for (int round = 0; round < memoryRounds; ++round) {
    printRound("memory during an install", round, memoryRounds);
    Memory memory = installWatched(world);
    peaks.push_back(memory.peak);
    idle.push_back(memory.idle);
    wholePeaks.push_back(memory.wholePeak);
    stacksAtPeaks.push_back(memory.stacksAtPeak);
    copies.push_back(memory.moduleCopies);
  }
  cleanWorld(world);
  printFigure("Memory: peak private bytes during an install", peaks, 1, "MiB",
              "<= " + number(goal, 1, "MiB") + " (2 x " + number(payload.largest / 1024.0, 0, "KiB") + " + " +
                  number(payload.total / 1024.0, 0, "KiB") + " + 8 MiB)",
              medianOf(peaks) <= goal);
  printNote("memory: installer window idle before the click " + number(medianOf(idle), 1, "MiB") +
            "; minimal window after its first frame " + number(medianOf(bareMemory), 1, "MiB") +
            " (the platform's own share)");
  if (medianOf(wholePeaks) > 0)
    printNote("memory under Wine: the peak without the zeros Wine writes into thread stacks left out " +
              number(medianOf(wholePeaks), 1, "MiB") + "; left out at the peak " +
              number(medianOf(stacksAtPeaks), 1, "MiB"));
  if (!bareCopies.empty())
    printNote(
        "memory under Wine: of the figures above, Wine's own DLLs' pages that their relocation wrote (anonymous "
        "pages in their mappings): installer " +
        number(medianOf(copies), 1, "MiB") + " at the end of the install, minimal window " +
        number(medianOf(bareCopies), 1, "MiB"));
  ReleaseDC(nullptr, screen);
  return 0;
}
