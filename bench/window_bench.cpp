// The installer's window as TREVALO-Setup.exe makes it (fonts, icon, class,
// window, wndProc and paint from the same libraries), measured from inside:
//  - Frame: the time of one paint (the whole frame drawn off-screen and
//    copied in one BitBlt: wndProc's WM_PAINT, timed around the call by a
//    procedure put in front of it) in each install state, against its
//    floor: the minimal window (minimal_window.h) painting the same frame
//    with the same GDI calls issued straight (floor_frame.h), which must
//    give the same pixels, in rounds taken in turn with the installer's;
//  - Responsiveness: while an install started by a click on the install
//    button runs, the longest the window thread goes between two message
//    dispatches. A probe thread posts WM_NULL every 5 ms, so a gap much
//    longer than that means the thread was busy or blocked, not idle. Its
//    floor is the minimal window of the start-up floor (minimal_window.h),
//    in rounds taken in turn with the installer's: the same probe, the same
//    install on a worker thread and a repaint at each of its progress points
//    and at its end, as the installer's window gets them, and only a fill to
//    paint. Both start from a payload the prefetch has decoded, as after a
//    second on the welcome page. A third side, in the same rounds, is the
//    minimal window painting the installer's frame with the paint's
//    straight calls: what any program that paints this frame pays.
// The message loop here is the installer's loop with a clock added; the
// product's own loop carries no instrument.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "bench/bench_report.h"
#include "bench/bench_world.h"
#include "bench/floor_frame.h"
#include "bench/minimal_window.h"
#include "bench/pixels.h"
#include "core/context.h"
#include "engine/install.h"
#include "engine/payload_prefetch.h"
#include "ui/draw.h"
#include "ui/frame.h"
#include "ui/install_state.h"
#include "ui/window.h"

using namespace trevalo;

namespace {

const int paintSamples = roundsOf(300, 30);
const int frameRounds = roundsOf(15, 3);
const int paintsPerRound = roundsOf(30, 10);
const int installRounds = roundsOf(9, 3);
constexpr DWORD probeIntervalMs = 5;

struct Scene {
  const char* name;
  FrameScene frame;
};

// One representative frame per state; the failure carries a long error
// that wraps, as a failed shortcut step shows it.
const Scene scenes[] = {
    {"ready", {stateReady, 0, "Готово к установке", "", true}},
    {"working", {stateWorking, 48, "Создание ярлыков…", "", true}},
    {"done", {stateDone, 100, "Готово", "", true}},
    {"failed",
     {stateFailed, 0, "Создание ярлыков…",
      "создание ярлыков: powershell.exe: exit status 1: New-Object : Не удалось создать COM-объект "
      "WScript.Shell из-за ошибки: Доступ запрещён. (Исключение из HRESULT: 0x80070005 (E_ACCESSDENIED))",
      true}},
};

void show(const Scene& scene) {
  installState = scene.frame.state;
  installProgress = scene.frame.progress;
  statusText = scene.frame.status;
  errorText = scene.frame.error;
  createDesktopShortcut = scene.frame.desktopShortcut;
}

// Dispatches what is waiting (timer ticks, Wine's own window messages)
// without measuring it.
void drain() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

double lastPaintMs = 0;
WNDPROC timedInner = nullptr;

// In front of a window's procedure while frames are measured: times each
// WM_PAINT.
LRESULT CALLBACK timedWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return timedInner(window, message, wParam, lParam);
  double start = nowMs();
  LRESULT result = timedInner(window, message, wParam, lParam);
  lastPaintMs = nowMs() - start;
  return result;
}

HWND minimalWindow = nullptr;
const FloorFrame* floorShown = nullptr;

void paintFloorShown(HWND window) { paintFloorFrame(window, *floorShown); }

// `count` paints of `window`, which alone is shown, each forced with
// InvalidateRect and UpdateWindow and timed, after `unmeasured` others.
std::vector<double> timePaints(HWND window, WNDPROC procedure, int unmeasured, int count) {
  HWND other = window == mainWindow ? minimalWindow : mainWindow;
  ShowWindow(other, SW_HIDE);
  ShowWindow(window, SW_SHOW);
  timedInner = procedure;
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(timedWndProc));
  std::vector<double> samples;
  for (int i = -unmeasured; i < count; ++i) {
    drain();
    lastPaintMs = -1;
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);  // sends WM_PAINT now
    if (lastPaintMs < 0) benchFailed("UpdateWindow sent no WM_PAINT");
    if (i >= 0) samples.push_back(lastPaintMs);
  }
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
  return samples;
}

// The frame as 32-bit pixels, drawn by `draw`.
template <typename Draw>
std::vector<std::uint32_t> pixelsOf(Draw draw) {
  Pixels canvas = openPixels(frameWidth, frameHeight);
  draw(canvas.dc);
  GdiFlush();
  std::vector<std::uint32_t> pixels(canvas.bits, canvas.bits + canvas.count);
  closePixels(canvas);
  return pixels;
}

// The floor must draw the very frame the installer draws, pixel for pixel.
void checkSameFrame(const Scene& scene, const FloorFrame& floor) {
  std::vector<std::uint32_t> installer = pixelsOf([](HDC dc) { drawFrame(dc); });
  std::vector<std::uint32_t> straight = pixelsOf([&floor](HDC dc) { drawFloorFrame(dc, floor); });
  std::size_t differ = 0, first = 0;
  for (std::size_t i = installer.size(); i-- > 0;)
    if (installer[i] != straight[i]) {
      ++differ;
      first = i;
    }
  if (differ)
    benchFailed(std::string("the floor's frame is not the installer's, ") + scene.name + ": " + std::to_string(differ) +
                " pixels differ, the first at (" + std::to_string(first % frameWidth) + ", " +
                std::to_string(first / frameWidth) + ")");
}

void measureFrames(HICON icon) {
  std::string absolute;
  bool withinQuarter = true;
  for (const Scene& scene : scenes) {
    printProgress(std::string("frame: paint / floor, ") + scene.name);
    show(scene);
    FloorFrame floor = floorFrame(scene.frame, icon);
    checkSameFrame(scene, floor);
    floorShown = &floor;
    minimalWindowPaint = paintFloorShown;
    timePaints(mainWindow, wndProc, 20, 0);
    timePaints(minimalWindow, minimalWindowProc, 20, 0);
    std::vector<double> ratios, installer, straight;
    for (int round = 0; round < frameRounds; ++round) {
      // Taken in turn, each side first in every other round.
      std::vector<double> mine, floors;
      for (int side = 0; side < 2; ++side) {
        if ((side == 0) == (round % 2 == 0))
          mine = timePaints(mainWindow, wndProc, 3, paintsPerRound);
        else
          floors = timePaints(minimalWindow, minimalWindowProc, 3, paintsPerRound);
      }
      ratios.push_back(medianOf(mine) / medianOf(floors));
      installer.insert(installer.end(), mine.begin(), mine.end());
      straight.insert(straight.end(), floors.begin(), floors.end());
    }
    printFigure(std::string("Frame: paint / floor, ") + scene.name, ratios, 3, "", "<= 1.10", medianOf(ratios) <= 1.10);
    absolute += std::string(absolute.empty() ? "" : "; ") + scene.name + " " + number(medianOf(installer), 2, "ms") +
                " (" + number(lowestOf(installer), 2) + " to " + number(highestOf(installer), 2) + "), floor " +
                number(medianOf(straight), 2, "ms");
    // A quarter of a 60 Hz frame.
    withinQuarter = withinQuarter && medianOf(installer) <= 4.2;
  }
  minimalWindowPaint = nullptr;
  floorShown = nullptr;
  ShowWindow(minimalWindow, SW_HIDE);
  ShowWindow(mainWindow, SW_SHOW);
  printNote("frame: paint under Wine (medians of " + std::to_string(frameRounds * paintsPerRound) +
            " paints, min to max): " + absolute +
            "; goal <= a quarter of a 60 Hz frame, 4.2 ms: " + (withinQuarter ? "met" : "missed"));
}

// Where a paint's time goes: paint's steps again, each timed, in the ready
// state (diagnosis only; the figures above time the real paint). The first
// fill of a fresh bitmap is timed against the same fill on a bitmap that has
// been drawn on before, which tells the cost of the fresh memory's pages.
std::vector<double> partTimes[8];
const char* partNames[] = {"BeginPaint",
                           "memory DC and bitmap",
                           "drawFrame",
                           "BitBlt",
                           "release",
                           "EndPaint",
                           "first fill of a fresh bitmap",
                           "the same fill on a used bitmap"};

LRESULT CALLBACK partsWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return wndProc(window, message, wParam, lParam);
  double t0 = nowMs();
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  double t1 = nowMs();
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, frameWidth, frameHeight);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  double t2 = nowMs();
  drawFrame(memory);
  double t3 = nowMs();
  BitBlt(dc, 0, 0, frameWidth, frameHeight, memory, 0, 0, SRCCOPY);
  double t4 = nowMs();
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  double t5 = nowMs();
  EndPaint(window, &ps);
  double t6 = nowMs();
  const double times[] = {t1 - t0, t2 - t1, t3 - t2, t4 - t3, t5 - t4, t6 - t5};
  for (int i = 0; i < 6; ++i) partTimes[i].push_back(times[i]);
  return 0;
}

void measureFresh(HDC screen) {
  RECT all{0, 0, frameWidth, frameHeight};
  HDC memory = CreateCompatibleDC(screen);
  for (int twice = 0; twice < 2; ++twice) {
    HBITMAP bitmap = CreateCompatibleBitmap(screen, frameWidth, frameHeight);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    double start = nowMs();
    fill(memory, all, rgb(0x070D22));
    double first = nowMs() - start;
    start = nowMs();
    fill(memory, all, rgb(0x070D22));
    partTimes[6].push_back(first);
    partTimes[7].push_back(nowMs() - start);
    SelectObject(memory, previous);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
}

void measureParts() {
  printProgress("paint, ready, by step");
  show(scenes[0]);
  SetWindowLongPtrW(mainWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(partsWndProc));
  HDC screen = GetDC(mainWindow);
  for (int i = 0; i < paintSamples; ++i) {
    drain();
    InvalidateRect(mainWindow, nullptr, FALSE);
    UpdateWindow(mainWindow);
    measureFresh(screen);
  }
  ReleaseDC(mainWindow, screen);
  SetWindowLongPtrW(mainWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(wndProc));
  std::string parts;
  for (int i = 0; i < 8; ++i)
    parts += std::string(i ? ", " : "") + partNames[i] + " " + number(medianOf(partTimes[i]), 2, "ms");
  printNote("paint, ready, by step (medians): " + parts);
}

// What one selection costs the platform, a font's against a pen's: the
// frame's texts change font about twenty times per paint.
void measureSelections() {
  printProgress("font and pen selections");
  HDC screen = GetDC(mainWindow);
  HDC memory = CreateCompatibleDC(screen);
  // A frame's bitmap in it, as in the paint: a font is realized for the
  // context's device.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, frameWidth, frameHeight);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  HFONT fonts[] = {fontHeadline, fontSubhead, fontBody, fontSmall, fontButton, fontBrand};
  constexpr int perSample = 30;
  std::vector<double> font, pen;
  for (int sample = 0; sample < roundsOf(200, 20); ++sample) {
    double start = nowMs();
    for (int i = 0; i < perSample; ++i) SelectObject(memory, SelectObject(memory, fonts[i % 6]));
    font.push_back((nowMs() - start) * 1000 / (2 * perSample));
    start = nowMs();
    for (int i = 0; i < perSample; ++i)
      SelectObject(memory, SelectObject(memory, GetStockObject(i % 2 ? NULL_PEN : WHITE_PEN)));
    pen.push_back((nowMs() - start) * 1000 / (2 * perSample));
  }
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(mainWindow, screen);
  printNote("paint: one SelectObject (medians): a font " + number(medianOf(font), 2, "us") + ", a pen " +
            number(medianOf(pen), 2, "us"));
}

const char* messageName(UINT message) {
  switch (message) {
    case WM_NULL: return "WM_NULL (probe)";
    case WM_PAINT: return "WM_PAINT";
    case WM_TIMER: return "WM_TIMER";
    case WM_LBUTTONDOWN: return "WM_LBUTTONDOWN (the click)";
    case msgInstallEvent: return "msgInstallEvent";
    default: return "another message";
  }
}

struct Gap {
  double longest = 0;
  UINT before = 0;  // the message dispatched just before the longest gap
  int paints = 0;
  std::vector<double> paintMs;  // each WM_PAINT's dispatch, from start to end
};

// The prefetch started anew and given the time a user spends on the
// welcome page, so each install takes decoded files.
void decodeAhead() {
  resetPayloadPrefetchForTesting();
  if (MaybeError failed = startPayloadPrefetch()) benchFailed(failed->text);
  Sleep(1000);
}

// Runs `window`'s thread's message loop with the probe posting to it, from
// the dispatch of `start` until a WM_PAINT dispatched once `finished` says
// so, and returns the longest gap between two dispatches in that time.
Gap watchDispatches(HWND window, UINT start, bool (*finished)()) {
  std::atomic<bool> probing{true};
  std::thread probe([&probing, window] {
    while (probing) {
      PostMessageW(window, WM_NULL, 0, 0);
      Sleep(probeIntervalMs);
    }
  });
  Gap gap;
  bool started = false;
  double last = 0;
  UINT lastMessage = 0;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    double at = nowMs();
    if (started && at - last > gap.longest) {
      gap.longest = at - last;
      gap.before = lastMessage;
    }
    if (message.message == start) started = true;
    last = at;
    lastMessage = message.message;
    TranslateMessage(&message);
    DispatchMessageW(&message);
    if (started && message.message == WM_PAINT) {
      ++gap.paints;
      gap.paintMs.push_back(nowMs() - at);
      if (finished()) break;
    }
  }
  probing = false;
  probe.join();
  return gap;
}

bool installerFinished() { return installState == stateDone || installState == stateFailed; }

Gap measureInstall(const BenchWorld& world) {
  cleanWorld(world);
  show(scenes[0]);
  InvalidateRect(mainWindow, nullptr, FALSE);
  decodeAhead();
  drain();
  // A press and release on the install button, as the mouse delivers them.
  LPARAM button = MAKELPARAM(800, 550);
  PostMessageW(mainWindow, WM_LBUTTONDOWN, MK_LBUTTON, button);
  PostMessageW(mainWindow, WM_LBUTTONUP, 0, button);
  Gap gap = watchDispatches(mainWindow, WM_LBUTTONDOWN, installerFinished);
  if (installState != stateDone) benchFailed("the install did not finish: " + errorText);
  return gap;
}

// ---- The floor: the minimal window under the same install ----------------

constexpr UINT msgFloorStart = WM_APP + 10;
std::atomic<bool> floorFinished{false};
std::string floorFailure;

// For the side that paints the installer's frame: the frames the install's
// progress points show, each made on the worker before it is published
// (the window thread paints only the published one), as the installer's
// window gets a new state with each event.
bool floorPaintsFrame = false;
HICON frameIcon = nullptr;
FloorFrame floorFrames[8];
std::string floorStatuses[8];
std::atomic<int> floorFramePublished{0};

void paintPublishedFrame(HWND window) { paintFloorFrame(window, floorFrames[floorFramePublished]); }

void publishFloorFrame(const FrameScene& scene) {
  int next = floorFramePublished + 1;
  if (next >= static_cast<int>(std::size(floorFrames))) benchFailed("floor: more progress points than frames");
  floorStatuses[next] = std::string(scene.status);
  FrameScene kept = scene;
  kept.status = floorStatuses[next];
  floorFrames[next] = floorFrame(kept, frameIcon);
  floorFramePublished = next;
}

void repaintMinimal(std::int32_t percent, const std::string& status) {
  if (floorPaintsFrame) publishFloorFrame({stateWorking, percent, status, "", true});
  InvalidateRect(minimalWindow, nullptr, FALSE);
}

DWORD WINAPI floorInstall(void*) {
  ContextWithCancel context = withTimeout(rootContext(), std::chrono::seconds(90));
  if (MaybeError failed = install(context.context, true, repaintMinimal)) floorFailure = failed->text;
  context.cancel();
  if (floorPaintsFrame) publishFloorFrame({stateDone, 100, "Готово", "", true});
  floorFinished = true;
  InvalidateRect(minimalWindow, nullptr, FALSE);
  return 0;
}

bool floorDone() { return floorFinished; }

// The minimal window's procedure, which starts the install, as the
// installer's window does on the click.
LRESULT CALLBACK minimalWindowStartingInstall(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != msgFloorStart) return minimalWindowProc(window, message, wParam, lParam);
  InvalidateRect(window, nullptr, FALSE);  // the working page, as the click shows it
  HANDLE worker = CreateThread(nullptr, 0, floorInstall, nullptr, 0, nullptr);
  if (!worker) benchFailed("floor: cannot start the install's thread");
  CloseHandle(worker);
  return 0;
}

// The installer's window makes way for the minimal one, which paints what
// shows, as the installer's does: a fill, or with `frame` the installer's
// frame with straight calls, from the working page the click shows on.
Gap measureFloor(const BenchWorld& world, bool frame) {
  cleanWorld(world);
  floorFinished = false;
  floorPaintsFrame = frame;
  floorFramePublished = 0;
  floorFrames[0] = floorFrame({stateWorking, 5, "Подготовка установки…", "", true}, frameIcon);
  minimalWindowPaint = frame ? paintPublishedFrame : nullptr;
  ShowWindow(mainWindow, SW_HIDE);
  ShowWindow(minimalWindow, SW_SHOW);
  UpdateWindow(minimalWindow);
  decodeAhead();
  drain();
  PostMessageW(minimalWindow, msgFloorStart, 0, 0);
  Gap gap = watchDispatches(minimalWindow, msgFloorStart, floorDone);
  if (!floorFailure.empty()) benchFailed("floor: the install failed: " + floorFailure);
  minimalWindowPaint = nullptr;
  ShowWindow(minimalWindow, SW_HIDE);
  ShowWindow(mainWindow, SW_SHOW);
  UpdateWindow(mainWindow);
  return gap;
}

}  // namespace

int main() {
  BenchWorld world = setUpWorld();
  SetProcessDPIAware();
  HINSTANCE module = GetModuleHandleW(nullptr);
  createFonts();
  appIcon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 164, 164, 0));
  if (!appIcon) benchFailed("no icon resource");
  if (!registerWindowClass(module) || createMainWindow(module) == nullptr) benchFailed("no window");
  // The floors' window, on the same thread; shown only for their own rounds.
  minimalWindow = createMinimalWindow(module);
  if (!minimalWindow) benchFailed("no minimal window");
  ShowWindow(minimalWindow, SW_HIDE);

  measureFrames(appIcon);
  measureParts();
  measureSelections();

  SetWindowLongPtrW(minimalWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(minimalWindowStartingInstall));

  frameIcon = appIcon;
  printProgress("responsiveness: warming up");
  measureInstall(world);  // unmeasured: warms the loader and the file cache
  measureFloor(world, false);
  std::vector<double> gaps, floorGaps, frameGaps, ratios, frameRatios, overFrame, paintMs, floorPaintMs, framePaintMs;
  Gap worst, floorWorst;
  int paints = 0, floorPaints = 0;
  for (int round = 0; round < installRounds; ++round) {
    // Every round: one takes 5 s or more.
    printProgress(
        "responsiveness: an install under the installer's window, the minimal window and the minimal "
        "window painting the frame: round " +
        std::to_string(round + 1) + " of " + std::to_string(installRounds));
    Gap gap, floor, frame;
    // Taken in turn, each side first in every third round.
    for (int side = 0; side < 3; ++side) switch ((side + round) % 3) {
        case 0: gap = measureInstall(world); break;
        case 1: floor = measureFloor(world, false); break;
        default: frame = measureFloor(world, true); break;
      }
    gaps.push_back(gap.longest);
    floorGaps.push_back(floor.longest);
    frameGaps.push_back(frame.longest);
    ratios.push_back(gap.longest / floor.longest);
    frameRatios.push_back(frame.longest / floor.longest);
    overFrame.push_back(gap.longest / frame.longest);
    paints += gap.paints;
    floorPaints += floor.paints;
    paintMs.insert(paintMs.end(), gap.paintMs.begin(), gap.paintMs.end());
    floorPaintMs.insert(floorPaintMs.end(), floor.paintMs.begin(), floor.paintMs.end());
    framePaintMs.insert(framePaintMs.end(), frame.paintMs.begin(), frame.paintMs.end());
    if (gap.longest > worst.longest) worst = gap;
    if (floor.longest > floorWorst.longest) floorWorst = floor;
  }
  cleanWorld(world);
  resetPayloadPrefetchForTesting();
  double floorMedian = medianOf(floorGaps);
  // 16.7 ms is one frame at 60 Hz; where the floor itself is longer, the
  // platform does not allow it and the ratio is the goal that counts.
  printFigure("Responsiveness: longest dispatch gap", gaps, 1, "ms", "<= 16.7 ms",
              medianOf(gaps) <= 16.7 || floorMedian > 16.7);
  printFigure("Responsiveness: longest gap / minimal window's", ratios, 2, "", "<= 1.10", medianOf(ratios) <= 1.10);
  printNote("responsiveness: probe every " + std::to_string(probeIntervalMs) + " ms; " +
            std::to_string(paints / installRounds) + " repaints per install; the longest gap of all (" +
            number(worst.longest, 1, "ms") + ") followed " + messageName(worst.before) +
            "; the minimal window's longest gap " + number(floorMedian, 1, "ms") + " (median; " +
            std::to_string(floorPaints / installRounds) + " repaints per install, the longest of all " +
            number(floorWorst.longest, 1, "ms") + ", after " + messageName(floorWorst.before) + ")");
  // What painting this frame costs any program under the same install: the
  // part of the ratio that is the platform's paint.
  printNote("responsiveness: the minimal window painting the installer's frame with straight calls: longest gap " +
            number(medianOf(frameGaps), 1, "ms") + " (median), " + number(medianOf(frameRatios), 2) +
            " x the minimal window's; the installer's " + number(medianOf(overFrame), 2) +
            " x this one's (medians of the rounds)");
  // A paint during the install against one of the same frame with nothing
  // else running (Frame, above): what the install's child starts cost it.
  printNote("responsiveness: WM_PAINT during the installs: installer median " + number(medianOf(paintMs), 2, "ms") +
            ", longest " + number(*std::max_element(paintMs.begin(), paintMs.end()), 2, "ms") +
            "; minimal window median " + number(medianOf(floorPaintMs), 2, "ms") + ", longest " +
            number(*std::max_element(floorPaintMs.begin(), floorPaintMs.end()), 2, "ms") +
            "; the minimal window painting the frame median " + number(medianOf(framePaintMs), 2, "ms") + ", longest " +
            number(*std::max_element(framePaintMs.begin(), framePaintMs.end()), 2, "ms"));
  DestroyWindow(mainWindow);
  return 0;
}
