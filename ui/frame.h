// The whole 980 × 620 frame of the installer window, drawn from the install
// state into an off-screen bitmap and copied to the window in one BitBlt.
#pragma once

#include <windows.h>

#include <string_view>

namespace trevalo {

constexpr int frameWidth = 980;
constexpr int frameHeight = 620;

// The 164 × 164 product icon, or null when none was loaded.
extern HICON appIcon;

// Answers WM_PAINT: draws the frame off-screen and copies it in one BitBlt,
// falling back to drawing straight onto the window.
void paint(HWND window);

// Draws the complete frame for the current install state onto dc.
void drawFrame(HDC dc);

// The repeated elements of the frame.
void step(HDC dc, int x, int number, std::string_view label, bool active, bool done);
void drawFeature(HDC dc, int y, std::string_view glyph, std::string_view title, std::string_view description);
void drawButton(HDC dc, RECT rect, std::string_view label, bool primary);

}  // namespace trevalo
