#include "bench/floor_frame.h"

#include <iterator>
#include <string>
#include <utility>

#include "core/text.h"
#include "ui/frame_layout.h"

using namespace trevalo;

namespace {

// The installer's six fonts by role, with the same parameters.
HFONT fonts[7];
std::vector<std::pair<std::uint32_t, HBRUSH>> brushes;

COLORREF colourOf(std::uint32_t rrggbb) { return RGB((rrggbb >> 16) & 0xFF, (rrggbb >> 8) & 0xFF, rrggbb & 0xFF); }

HFONT fontOf(FontRole role) {
  static const struct {
    FontRole role;
    int height, weight;
  } made[] = {{FontRole::headline, 32, 700},   {FontRole::subhead, 19, 600}, {FontRole::body, 15, 400},
              {FontRole::smallPrint, 12, 400}, {FontRole::button, 16, 600},  {FontRole::brand, 32, 700}};
  HFONT& font = fonts[static_cast<int>(role)];
  if (!font)
    for (const auto& m : made)
      if (m.role == role)
        font = CreateFontW(-m.height, 0, 0, 0, m.weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
  return font;
}

HBRUSH brushOf(std::uint32_t rrggbb) {
  for (const auto& [colour, brush] : brushes)
    if (colour == rrggbb) return brush;
  brushes.emplace_back(rrggbb, CreateSolidBrush(colourOf(rrggbb)));
  return brushes.back().second;
}

void add(FloorFrame& frame, const Row& row) {
  FloorCall call{};
  call.rect = {row.box.left, row.box.top, row.box.right, row.box.bottom};
  switch (row.draw) {
    case Draw::fill:
      call.kind = FloorCall::fill;
      call.brush = brushOf(row.colour);
      break;
    case Draw::roundFill:
      call.kind = FloorCall::roundRect;
      call.corner = row.corner;
      call.brush = brushOf(row.colour);
      break;
    case Draw::text: {
      auto units = ptr(row.text);
      if (!units) return;  // the installer draws no text that holds a NUL byte
      call.kind = FloorCall::text;
      call.font = fontOf(row.font);
      call.colour = colourOf(row.colour);
      call.format = row.format;
      call.units = units.get();
      break;
    }
  }
  frame.calls.push_back(std::move(call));
}

template <typename Rows>
void addAll(FloorFrame& frame, const Rows& rows) {
  for (const Row& row : rows) add(frame, row);
}

void addButton(FloorFrame& frame, Box slot, std::string_view label, bool primary) {
  addAll(frame, buttonRows(slot, label, primary));
}

// Step i's status in each install state: the first two steps are the
// welcome and options pages, the third the install, the fourth the end.
StepStatus statusOfStep(InstallState state, std::size_t i) {
  bool active = i < 2    ? state == stateReady || state == stateFailed
                : i == 2 ? state == stateWorking
                         : state == stateDone;
  bool done = i < 2 ? state == stateWorking || state == stateDone : state == stateDone;
  return stepStatus(active, done);
}

}  // namespace

FloorFrame floorFrame(const FrameScene& scene, HICON icon) {
  FloorFrame frame;
  frame.icon = icon;
  addAll(frame, backgroundRows);
  if (icon) {
    FloorCall call{};
    call.kind = FloorCall::icon;
    call.rect = {iconBox.left, iconBox.top, iconBox.right, iconBox.bottom};
    frame.calls.push_back(call);
  }
  addAll(frame, brandRows);
  for (const Feature& feature : features)
    addAll(frame, featureRows(feature.top, feature.glyph, feature.title, feature.description));
  addAll(frame, headerRows);
  for (std::size_t i = 0; i < std::size(stepPlaces); ++i) {
    std::string digits(1, static_cast<char>('1' + i));
    addAll(frame, stepRows(stepPlaces[i].left, statusOfStep(scene.state, i), digits, stepPlaces[i].label));
    if (i < std::size(connectorRows)) add(frame, connectorRows[i]);
  }
  if (scene.state == stateDone) {
    addAll(frame, finishedRows);
    std::string line = shortcutLine(scene.desktopShortcut);
    add(frame, shortcutRow(line));
    addButton(frame, primarySlot, launchLabel, true);
    addButton(frame, secondarySlot, closeLabel, false);
    return frame;
  }
  addAll(frame, welcomeRows);
  if (scene.state == stateReady) {
    add(frame, checkBoxRow(scene.desktopShortcut));
    if (scene.desktopShortcut) add(frame, checkMarkRow);
    add(frame, optionLabelRow);
    addButton(frame, primarySlot, installLabel, true);
  } else if (scene.state == stateWorking) {
    add(frame, progressTrackRow);
    if (scene.progress > 0) add(frame, progressFillRow(scene.progress));
    add(frame, statusRow(scene.status));
    addButton(frame, primarySlot, busyLabel, false);
  } else {
    std::string line = errorLine(scene.error);
    add(frame, errorRow(line));
    addButton(frame, primarySlot, retryLabel, true);
  }
  addButton(frame, secondarySlot, cancelLabel, false);
  return frame;
}

void drawFloorFrame(HDC dc, const FloorFrame& frame) {
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ pen = SelectObject(dc, GetStockObject(NULL_PEN));
  HGDIOBJ brush = nullptr, font = nullptr;
  HBRUSH brushIn = nullptr;
  HFONT fontIn = nullptr;
  COLORREF colour = CLR_INVALID;
  for (const FloorCall& call : frame.calls) {
    switch (call.kind) {
      case FloorCall::fill: FillRect(dc, &call.rect, call.brush); break;
      case FloorCall::roundRect:
        if (call.brush != brushIn) {
          HGDIOBJ previous = SelectObject(dc, brushIn = call.brush);
          if (!brush) brush = previous;
        }
        RoundRect(dc, call.rect.left, call.rect.top, call.rect.right, call.rect.bottom, call.corner, call.corner);
        break;
      case FloorCall::text: {
        if (call.font != fontIn) {
          HGDIOBJ previous = SelectObject(dc, fontIn = call.font);
          if (!font) font = previous;
        }
        if (call.colour != colour) SetTextColor(dc, colour = call.colour);
        RECT rect = call.rect;
        // As the installer does: a text of several lines ends at its last whole line.
        TEXTMETRICW metrics;
        if (!(call.format & DT_SINGLELINE) && GetTextMetricsW(dc, &metrics) && metrics.tmHeight > 0)
          rect.bottom -= (rect.bottom - rect.top) % metrics.tmHeight;
        DrawTextW(dc, call.units.c_str(), static_cast<int>(call.units.size()), &rect, call.format);
        break;
      }
      case FloorCall::icon:
        DrawIconEx(dc, call.rect.left, call.rect.top, frame.icon, call.rect.right - call.rect.left,
                   call.rect.bottom - call.rect.top, 0, nullptr, DI_NORMAL);
        break;
    }
  }
  if (font) SelectObject(dc, font);
  if (brush) SelectObject(dc, brush);
  SelectObject(dc, pen);
}

void paintFloorFrame(HWND window, const FloorFrame& frame) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 980, 620);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  drawFloorFrame(memory, frame);
  BitBlt(dc, 0, 0, 980, 620, memory, 0, 0, SRCCOPY);
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  EndPaint(window, &paint);
}
