// The paint's floor: the installer's frame drawn with its GDI calls issued
// straight. The frame's rows come from the layout tables (ui/frame_layout.h)
// in the order drawFrame paints them, but everything the installer does
// around each call is done once beforehand: the fonts and a brush per colour
// are made once, every text is already UTF-16, the null pen is selected once
// and a font, brush or text colour only when it changes. What is left per
// paint is what any program drawing that frame the same way pays: BeginPaint,
// a fresh compatible memory context and 980 x 620 bitmap, the fills, rounded
// rectangles, texts and the icon, one BitBlt and the releases.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/install_state.h"

// What the frame shows: the install state and the values drawFrame reads.
struct FrameScene {
  trevalo::InstallState state;
  std::int32_t progress;
  std::string_view status;
  std::string_view error;
  bool desktopShortcut;
};

struct FloorCall {
  enum Kind : std::uint8_t { fill, roundRect, text, icon } kind;
  RECT rect;
  int corner;          // roundRect
  HBRUSH brush;        // fill and roundRect
  HFONT font;          // text
  COLORREF colour;     // text
  UINT format;         // text
  std::wstring units;  // text
};

struct FloorFrame {
  HICON icon = nullptr;
  std::vector<FloorCall> calls;
};

// The frame of `scene` as the floor's calls, with `icon` where the installer
// draws appIcon (none when null). The fonts and brushes are made on first
// use and kept for the life of the process, as the installer keeps its fonts.
FloorFrame floorFrame(const FrameScene& scene, HICON icon);

// Issues the frame's calls onto `dc`.
void drawFloorFrame(HDC dc, const FloorFrame& frame);

// Answers WM_PAINT as the installer's paint does: the frame drawn into a
// fresh bitmap compatible with the window's context, then one BitBlt.
void paintFloorFrame(HWND window, const FloorFrame& frame);
