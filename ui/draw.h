// Drawing primitives: everything in the window's content is drawn with
// fill, roundFill and text (plus one icon call), on whatever device context
// they are given, so the same calls serve the off-screen bitmap and the window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

namespace trevalo {

// A colour written #RRGGBB as a COLORREF (red in the low byte).
constexpr COLORREF rgb(std::uint32_t rrggbb) { return RGB((rrggbb >> 16) & 0xFF, (rrggbb >> 8) & 0xFF, rrggbb & 0xFF); }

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
// Nothing is drawn for text holding a NUL byte. The font is selected for the
// call and the context's own selected back.
void text(HDC dc, std::string_view s, RECT rect, HFONT f, COLORREF colour, UINT format);

// The font selections of a run of texts on one device context, such as a
// frame's: a text selects its font only when another one is selected, and
// the font the context had before the run is selected back when the run
// ends. Each text looks as it does drawn alone; the run saves only the
// selections in between, which Wine 10 makes cost about 5 µs each.
class FontRun {
 public:
  explicit FontRun(HDC dc) : dc_(dc) {}
  FontRun(const FontRun&) = delete;
  FontRun& operator=(const FontRun&) = delete;
  ~FontRun();

  // Selects `f` unless the run has it selected already. A font Windows
  // refuses leaves the context's own font selected, as for a text alone.
  void select(HFONT f);

  HDC dc() const { return dc_; }

 private:
  HDC dc_;
  HGDIOBJ before_ = nullptr;  // the context's own font, once the run has selected another
  HFONT current_ = nullptr;   // what the run selected last; null while the context's own is selected
};

// `text` within a run: the font is selected through `fonts`.
void text(HDC dc, std::string_view s, RECT rect, FontRun& fonts, HFONT f, COLORREF colour, UINT format);

}  // namespace trevalo
