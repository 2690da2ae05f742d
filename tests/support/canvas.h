// Test helpers for real GDI drawing: a 32-bit top-down DIB section to draw
// into and read back pixel by pixel, and a count of the process's live GDI
// objects.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gdi.h"

using namespace trevalo;

// A width × height 32-bit DIB section selected into its own memory DC.
class Canvas {
 public:
  Canvas(int width, int height);
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // False when Windows refused the DC, the DIB section or the selection.
  bool ok() const;
  HDC dc() const { return dc_.get(); }
  int width() const { return width_; }
  int height() const { return height_; }

  // The pixel at (x, y) as #RRGGBB.
  std::uint32_t pixel(int x, int y) const;
  // Paints the whole canvas with one colour (#RRGGBB).
  void clear(std::uint32_t rrggbb);
  // Number of pixels in [left, right) × [top, bottom) with a colour.
  int count(RECT area, std::uint32_t rrggbb) const;
  // Number of pixels outside `area` that differ from a colour.
  int countOutsideOtherThan(RECT area, std::uint32_t rrggbb) const;
  // First pixel in `area` where the two canvases differ, as "x,y #a≠#b";
  // empty when the area is the same on both.
  std::string firstDifference(const Canvas& other, RECT area) const;
  // The pixels as 8-bit RGB rows from the top, for a PNG.
  std::string rgbBytes() const;

 private:
  std::uint32_t at(int x, int y) const;  // without flushing GDI first

  int width_, height_;
  std::uint32_t* bits_ = nullptr;
  MemoryDc dc_;
  GdiObject<HBITMAP> bitmap_;
  Selected selection_;
};

// DrawTextW straight onto a device context, transparent, in the given font,
// colour (#RRGGBB) and format, clipped at the rectangle as DrawText clips:
// what a text looks like without the product's own drawing procedure.
void drawTextStraight(HDC dc, std::string_view s, RECT rect, HFONT font, std::uint32_t rrggbb, UINT format);

// The height DrawText steps down by for each line of a font.
int lineHeight(HDC dc, HFONT font);

// Live GDI objects of this process: GetGuiResources where Windows reports
// it; Wine does not (it answers 0), so there the handle table is walked.
int gdiObjectCount();

// "#RRGGBB" for failure messages.
std::string hexColour(std::uint32_t rrggbb);
