#include "ui/frame.h"

#include <iterator>
#include <string>
#include <utility>

#include "platform/gdi.h"
#include "ui/draw.h"
#include "ui/frame_layout.h"
#include "ui/install_state.h"
#include "ui/paint_fault.h"

namespace trevalo {

HICON appIcon = nullptr;

namespace {

PaintFault paintFault = PaintFault::none;
PaintPath lastPaintPath = PaintPath::none;

HFONT fontFor(FontRole role) {
  switch (role) {
    case FontRole::headline: return fontHeadline;
    case FontRole::subhead: return fontSubhead;
    case FontRole::body: return fontBody;
    case FontRole::smallPrint: return fontSmall;
    case FontRole::button: return fontButton;
    case FontRole::brand: return fontBrand;
    case FontRole::none: break;
  }
  return nullptr;
}

RECT rectOf(Box box) { return {box.left, box.top, box.right, box.bottom}; }

void drawRow(FontRun& run, const Row& row) {
  switch (row.draw) {
    case Draw::fill: fill(run.dc(), rectOf(row.box), rgb(row.colour)); break;
    case Draw::roundFill: roundFill(run.dc(), rectOf(row.box), row.corner, rgb(row.colour)); break;
    case Draw::text:
      text(run.dc(), row.text, rectOf(row.box), run, fontFor(row.font), rgb(row.colour), row.format);
      break;
  }
}

template <typename Rows>
void drawRows(FontRun& run, const Rows& rows) {
  for (const Row& row : rows) drawRow(run, row);
}

void drawStep(FontRun& run, int x, int number, std::string_view label, bool active, bool done) {
  std::string digits = std::to_string(number);
  drawRows(run, stepRows(x, stepStatus(active, done), digits, label));
}

void drawButtonRows(FontRun& run, Box slot, std::string_view label, bool primary) {
  drawRows(run, buttonRows(slot, label, primary));
}

struct StepFlags {
  bool active, done;
};

// Steps 1 and 2 are the welcome and options pages, step 3 the install and
// step 4 the finished page.
StepFlags stepFlags(std::int32_t state, std::size_t index) {
  switch (index) {
    case 0:
    case 1: return {state == stateReady || state == stateFailed, state == stateWorking || state == stateDone};
    case 2: return {state == stateWorking, state == stateDone};
    default: return {state == stateDone, state == stateDone};
  }
}

void drawSharedElements(FontRun& run) {
  drawRows(run, backgroundRows);
  if (appIcon != nullptr) {
    DrawIconEx(run.dc(), iconBox.left, iconBox.top, appIcon, iconBox.right - iconBox.left, iconBox.bottom - iconBox.top,
               0, nullptr, DI_NORMAL);
  }
  drawRows(run, brandRows);
  for (const Feature& feature : features) {
    drawRows(run, featureRows(feature.top, feature.glyph, feature.title, feature.description));
  }
  drawRows(run, headerRows);
  for (std::size_t i = 0; i < std::size(stepPlaces); ++i) {
    StepFlags flags = stepFlags(installState, i);
    drawStep(run, stepPlaces[i].left, static_cast<int>(i) + 1, stepPlaces[i].label, flags.active, flags.done);
    if (i < std::size(connectorRows)) drawRow(run, connectorRows[i]);
  }
}

void drawFinishedPage(FontRun& run) {
  drawRows(run, finishedRows);
  std::string line = shortcutLine(createDesktopShortcut);
  drawRow(run, shortcutRow(line));
  drawButtonRows(run, primarySlot, launchLabel, true);
  drawButtonRows(run, secondarySlot, closeLabel, false);
}

void drawDesktopOption(FontRun& run) {
  drawRow(run, checkBoxRow(createDesktopShortcut));
  if (createDesktopShortcut) drawRow(run, checkMarkRow);
  drawRow(run, optionLabelRow);
}

void drawProgress(FontRun& run) {
  drawRow(run, progressTrackRow);
  if (installProgress > 0) drawRow(run, progressFillRow(installProgress));
  drawRow(run, statusRow(statusText));
  drawButtonRows(run, primarySlot, busyLabel, false);
}

void drawError(FontRun& run) {
  std::string line = errorLine(errorText);
  drawRow(run, errorRow(line));
  drawButtonRows(run, primarySlot, retryLabel, true);
}

}  // namespace

void paint(HWND window) {
  PaintSession session(window);
  HDC dc = session.dc();
  if (dc == nullptr) return;

  MemoryDc memory(paintFault == PaintFault::memoryContext ? nullptr : CreateCompatibleDC(dc));
  if (!memory) {
    lastPaintPath = PaintPath::noMemoryContext;
    drawFrame(dc);
    return;
  }
  // The window's context, not the memory one, gives the bitmap the screen's colour format.
  GdiObject<HBITMAP> bitmap(paintFault == PaintFault::bitmap ? nullptr
                                                             : CreateCompatibleBitmap(dc, frameWidth, frameHeight));
  if (!bitmap) {
    lastPaintPath = PaintPath::noBitmap;
    drawFrame(dc);
    return;
  }
  HGDIOBJ previous = paintFault == PaintFault::selectionNull    ? nullptr
                     : paintFault == PaintFault::selectionError ? HGDI_ERROR
                                                                : SelectObject(memory.get(), bitmap.get());
  Selected selection(memory.get(), previous);
  if (!selection.ok()) {
    lastPaintPath = PaintPath::noSelection;
    drawFrame(dc);
    return;
  }
  lastPaintPath = PaintPath::offScreen;
  drawFrame(memory.get());
  // The whole frame in one copy, whatever the update rectangle: the window
  // never shows a half-drawn frame.
  BitBlt(dc, 0, 0, frameWidth, frameHeight, memory.get(), 0, 0, SRCCOPY);
  // Leaving scope undoes the selection, deletes the bitmap and the memory
  // context, then ends the paint: the reverse of acquisition.
}

void drawFrame(HDC dc) {
  // One run of font selections for the whole frame: a font is selected
  // when the next text needs another, and the context's own comes back at
  // the end.
  FontRun run(dc);
  drawSharedElements(run);
  if (installState == stateDone) {
    drawFinishedPage(run);
    return;
  }
  drawRows(run, welcomeRows);
  if (installState == stateReady) drawDesktopOption(run);
  if (installState == stateWorking) {
    drawProgress(run);
  } else if (installState == stateFailed) {
    drawError(run);
  } else {
    drawButtonRows(run, primarySlot, installLabel, true);
  }
  drawButtonRows(run, secondarySlot, cancelLabel, false);
}

void step(HDC dc, int x, int number, std::string_view label, bool active, bool done) {
  FontRun run(dc);
  drawStep(run, x, number, label, active, done);
}

void drawFeature(HDC dc, int y, std::string_view glyph, std::string_view title, std::string_view description) {
  FontRun run(dc);
  drawRows(run, featureRows(y, glyph, title, description));
}

void drawButton(HDC dc, RECT rect, std::string_view label, bool primary) {
  FontRun run(dc);
  drawButtonRows(run, {rect.left, rect.top, rect.right, rect.bottom}, label, primary);
}

PaintFault setPaintFaultForTesting(PaintFault fault) { return std::exchange(paintFault, fault); }

PaintPath takeLastPaintPathForTesting() { return std::exchange(lastPaintPath, PaintPath::none); }

}  // namespace trevalo
