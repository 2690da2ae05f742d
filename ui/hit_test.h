// Where a left-button press lands in the 980 × 620 client area. Pure, so the
// rules and their borders are checked natively as well as on a real window.
#pragma once

#include <cstdint>

namespace trevalo {

enum class HitArea {
  none,             // DefWindowProc gets the press
  closeGlyph,       // the "×" in the header
  headerStrip,      // the top 48 rows: drags the window
  desktopOption,    // the desktop-shortcut check box and its label
  secondaryButton,  // the left push button
  primaryButton,    // the right push button
};

// The press position packed in WM_LBUTTONDOWN's lParam: each half is a signed
// 16-bit value, so a press left of or above the window gives a negative number.
inline int pressX(std::intptr_t lParam) { return static_cast<std::int16_t>(lParam & 0xFFFF); }
inline int pressY(std::intptr_t lParam) { return static_cast<std::int16_t>((lParam >> 16) & 0xFFFF); }

// The first area that takes a press at (x, y); bounds are inclusive. The
// desktop option takes presses only while it is live (ready and failed pages).
HitArea hitTest(int x, int y, bool desktopOptionLive);

}  // namespace trevalo
