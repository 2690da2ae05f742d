// Drawing primitives: everything in the window's content is drawn with
// fill, roundFill and text (plus one icon call), on whatever device context
// they are given, so the same calls serve the off-screen bitmap and the window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

namespace trevalo {

// A colour written #RRGGBB as a COLORREF (red in the low byte).
constexpr COLORREF rgb(std::uint32_t rrggbb) {
  return RGB((rrggbb >> 16) & 0xFF, (rrggbb >> 8) & 0xFF, rrggbb & 0xFF);
}

// The six fonts of the window, "Segoe UI"; created once by createFonts at
// start-up and never deleted.
extern HFONT fontHeadline;  // 32 px, 700
extern HFONT fontSubhead;   // 19 px, 600
extern HFONT fontBody;      // 15 px, 400
extern HFONT fontSmall;     // 12 px, 400
extern HFONT fontButton;    // 16 px, 600
extern HFONT fontBrand;     // 32 px, 700

// Creates the six fonts in the order above.
void createFonts();

// One GDI font of the given pixel height and weight (0 when Windows refuses).
HFONT font(int height, int weight, std::string_view face);

// A solid rectangle (left and top included, right and bottom excluded).
void fill(HDC dc, RECT rect, COLORREF colour);

// A solid rectangle with quarter-circle corners of the given diameter and no outline.
void roundFill(HDC dc, RECT rect, int diameter, COLORREF colour);

// Text in a rectangle with DrawText format flags; transparent background.
// A text of several lines shows only the lines that fit the rectangle whole.
// Nothing is drawn for text holding a NUL byte.
void text(HDC dc, std::string_view s, RECT rect, HFONT f, COLORREF colour, UINT format);

}  // namespace trevalo
