// Install time: the installer's own install (startInstall to eventDone, the
// engine exactly as TREVALO-Setup.exe links it, the same payload resources)
// against a floor that does only the work no install can avoid: the same
// bytes written, flushed, replaced with write-through and read back (the
// floor has them decompressed before it starts), and the
// same eight child processes (the stand-in powershell.exe, Wine's reg.exe)
// with the same command lines, started hidden and waited for. The two run
// alternately in one process, so each round gives one ratio measured side by
// side. The installer starts decoding its payload when its window appears;
// here each install is clicked a second after that start, a user who reads
// the page (the figure), and, for a note, at the same moment (the install
// then waits for what is not decoded yet).
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/bench_world.h"
#include "core/command_line.h"
#include "core/path.h"
#include "core/text.h"
#include "engine/event_queue.h"
#include "engine/payload.h"
#include "engine/payload_prefetch.h"
#include "engine/shortcut_script.h"
#include "engine/uninstall_entry.h"
#include "tests/support/install_oracle.h"
#include "tests/support/install_window.h"
#include "ui/install_state.h"

using namespace trevalo;

namespace {

const int rounds = roundsOf(21, 3);

// The installer's five steps as its progress events mark them.
constexpr const char* stepNames[] = {"1 directory", "2 payload files", "3 shortcuts (powershell.exe)",
                                     "4 uninstall entry (7 x reg.exe)", "5 final check"};
constexpr int stepCount = 5;

struct Run {
  double total = 0;
  double steps[stepCount] = {};
};

// ---- The installer's side -------------------------------------------------

// Arrival times of the worker's events on this thread: 18, 48, 74, 94 %, done.
double marks[stepCount];
int markCount = 0;
bool finished = false;
std::string failure;

// The test window's drain: takes the worker's events as they arrive and
// notes when each came.
void noteEvents() {
  installEvent event;
  while (takeEvent(installEvents, event)) {
    double at = nowMs();
    if (event.kind == eventFailed) {
      failure = event.errText;
      finished = true;
    } else if (markCount < stepCount) {
      marks[markCount++] = at;
      if (event.kind == eventDone) finished = true;
    }
  }
}

// How long the user of the figure reads the welcome page before the click.
constexpr DWORD readingMs = 1000;

Run runInstaller(DWORD clickAfterMs) {
  markCount = 0;
  finished = false;
  failure.clear();
  createDesktopShortcut = true;
  resetPayloadPrefetchForTesting();
  if (MaybeError failed = startPayloadPrefetch()) benchFailed(failed->text);
  Sleep(clickAfterMs);
  double start = nowMs();
  startInstall();
  MSG message;
  while (!finished && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  if (!failure.empty()) benchFailed("the install failed: " + failure);
  if (markCount != stepCount) benchFailed("the install sent " + std::to_string(markCount) + " events, not 5");
  Run run;
  double before = start;
  for (int i = 0; i < stepCount; ++i) {
    run.steps[i] = marks[i] - before;
    before = marks[i];
  }
  run.total = marks[stepCount - 1] - start;
  return run;
}

// ---- The floor ------------------------------------------------------------

struct PayloadFile {
  std::string name;
  std::string bytes;  // as installed: the floor writes them without decompressing
  const char* data;
  DWORD size;
};

struct Floor {
  std::string dir;
  std::vector<PayloadFile> files;
  std::string executable;
  std::vector<std::pair<std::string, std::string>> commands;  // program, command line
  HANDLE nulInput, nulOutput;
};

PayloadFile payloadFile(const char* name) {
  PayloadFile file{name, {}, nullptr, 0};
  if (MaybeError failed = readPayload(name, file.bytes)) benchFailed(failed->text);
  return file;
}

HANDLE inheritableNul(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

Floor prepareFloor(const BenchWorld& world) {
  Floor floor;
  floor.dir = world.installDir;
  for (const std::string& name : expectedFiles()) floor.files.push_back(payloadFile(name.c_str()));
  for (PayloadFile& file : floor.files) {
    file.data = file.bytes.data();
    file.size = static_cast<DWORD>(file.bytes.size());
  }
  floor.executable = joinPath({floor.dir, expectedApplicationFile()});
  // The command lines the installer builds, word for word.
  std::string script = shortcutScript(floor.executable, floor.dir, joinPath({floor.dir, expectedIconFile()}), true);
  floor.commands.push_back({world.powershellPath, buildCommandLine(world.powershellPath, shortcutArguments(script))});
  for (const RegistryValue& value : uninstallValues(floor.dir))
    floor.commands.push_back({world.regPath, buildCommandLine(world.regPath, regAddArguments(value))});
  floor.nulInput = inheritableNul(GENERIC_READ);
  floor.nulOutput = inheritableNul(GENERIC_WRITE);
  return floor;
}

void writeReplaceReadBack(const Floor& floor, const PayloadFile& file) {
  std::string target = floor.dir + "\\" + file.name;
  std::string temporary = target + ".tmp";
  HANDLE out = CreateFileW(ptr(temporary).get(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  if (out == INVALID_HANDLE_VALUE || !WriteFile(out, file.data, file.size, &written, nullptr) || written != file.size ||
      !FlushFileBuffers(out) || !CloseHandle(out))
    benchFailed("floor: cannot write " + temporary);
  if (!MoveFileExW(ptr(temporary).get(), ptr(target).get(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    benchFailed("floor: cannot replace " + target);
  HANDLE in = CreateFileW(ptr(target).get(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  std::unique_ptr<char[]> back(new char[file.size]);
  DWORD got = 0;
  if (in == INVALID_HANDLE_VALUE || !ReadFile(in, back.get(), file.size, &got, nullptr) || got != file.size)
    benchFailed("floor: cannot read back " + target);
  CloseHandle(in);
  if (std::memcmp(back.get(), file.data, file.size) != 0) benchFailed("floor: " + target + " differs");
}

void runChild(const Floor& floor, const std::string& program, const std::string& commandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = floor.nulInput;
  startup.hStdOutput = floor.nulOutput;
  startup.hStdError = floor.nulOutput;
  auto line = ptr(commandLine);
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(ptr(program).get(), line.get(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
    benchFailed("floor: cannot start " + program);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  if (code != 0) benchFailed("floor: " + program + " exited with " + std::to_string(code));
}

Run runFloor(const Floor& floor) {
  Run run;
  double start = nowMs();
  CreateDirectoryW(ptr(floor.dir).get(), nullptr);
  double at = nowMs();
  run.steps[0] = at - start;
  for (const PayloadFile& file : floor.files) writeReplaceReadBack(floor, file);
  run.steps[1] = nowMs() - at;
  at = nowMs();
  runChild(floor, floor.commands[0].first, floor.commands[0].second);
  run.steps[2] = nowMs() - at;
  at = nowMs();
  for (std::size_t i = 1; i < floor.commands.size(); ++i)
    runChild(floor, floor.commands[i].first, floor.commands[i].second);
  run.steps[3] = nowMs() - at;
  at = nowMs();
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(ptr(floor.executable).get(), GetFileExInfoStandard, &data))
    benchFailed("floor: no " + floor.executable);
  run.steps[4] = nowMs() - at;
  run.total = nowMs() - start;
  return run;
}

}  // namespace

int main() {
  BenchWorld world = setUpWorld();
  Floor floor = prepareFloor(world);

  // The window the workers wake, as the tests' installs have it.
  InstallWindowOptions sink;
  sink.drain = noteEvents;
  InstallWindow window;
  if (!window.open(sink)) benchFailed("no window for the install's events");

  // One unmeasured round of each warms the file cache and Wine's loader.
  printProgress("install and floor, warming up");
  cleanWorld(world);
  runInstaller(readingMs);
  cleanWorld(world);
  runFloor(floor);

  std::vector<double> ratios, atOnceRatios, installerTotals, atOnceTotals, floorTotals;
  std::vector<double> installerSteps[stepCount], floorSteps[stepCount];
  for (int round = 0; round < rounds; ++round) {
    printRound("install, install clicked at once, floor", round, rounds);
    Run installer, atOnce, bare;
    // Rotate which side goes first, so none always inherits another's
    // after-effects (dirty pages, a busy wineserver).
    for (int side = 0; side < 3; ++side) {
      cleanWorld(world);
      switch ((side + round) % 3) {
        case 0: installer = runInstaller(readingMs); break;
        case 1: atOnce = runInstaller(0); break;
        default: bare = runFloor(floor); break;
      }
    }
    ratios.push_back(installer.total / bare.total);
    atOnceRatios.push_back(atOnce.total / bare.total);
    atOnceTotals.push_back(atOnce.total);
    installerTotals.push_back(installer.total);
    floorTotals.push_back(bare.total);
    for (int i = 0; i < stepCount; ++i) {
      installerSteps[i].push_back(installer.steps[i]);
      floorSteps[i].push_back(bare.steps[i]);
    }
  }
  cleanWorld(world);

  resetPayloadPrefetchForTesting();
  printFigure("Install time / floor", ratios, 3, "", "<= 1.05", medianOf(ratios) <= 1.05);
  printNote("install " + number(medianOf(installerTotals), 0, "ms") + ", floor " +
            number(medianOf(floorTotals), 0, "ms") + " (medians of " + std::to_string(rounds) + " rounds), clicked " +
            std::to_string(readingMs) + " ms after the payload's decoding began; clicked " +
            "at that moment: install " + number(medianOf(atOnceTotals), 0, "ms") + ", " +
            number(medianOf(atOnceRatios), 3, "") + " x the floor");
  for (int i = 0; i < stepCount; ++i) printStep(stepNames[i], medianOf(installerSteps[i]), medianOf(floorSteps[i]));
  return 0;
}
