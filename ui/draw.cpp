#include "ui/draw.h"

#include "core/text.h"
#include "platform/gdi.h"

namespace trevalo {

HFONT fontHeadline = nullptr;
HFONT fontSubhead = nullptr;
HFONT fontBody = nullptr;
HFONT fontSmall = nullptr;
HFONT fontButton = nullptr;
HFONT fontBrand = nullptr;

void createFonts() {
  fontHeadline = font(32, 700, "Segoe UI");
  fontSubhead = font(19, 600, "Segoe UI");
  fontBody = font(15, 400, "Segoe UI");
  fontSmall = font(12, 400, "Segoe UI");
  fontButton = font(16, 600, "Segoe UI");
  fontBrand = font(32, 700, "Segoe UI");
}

HFONT font(int height, int weight, std::string_view face) {
  auto faceName = ptr(face);
  // A negative height asks for the character height (without internal
  // leading) in pixels, which is what the layout was measured in.
  return CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, faceName.get());
}

void fill(HDC dc, RECT rect, COLORREF colour) {
  GdiObject<HBRUSH> brush(CreateSolidBrush(colour));
  FillRect(dc, &rect, brush.get());
}

void roundFill(HDC dc, RECT rect, int diameter, COLORREF colour) {
  GdiObject<HBRUSH> brush(CreateSolidBrush(colour));
  Selected brushSelection(dc, SelectObject(dc, brush.get()));
  // The null pen leaves no outline: the shape is its fill alone.
  Selected penSelection(dc, SelectObject(dc, GetStockObject(NULL_PEN)));
  RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, diameter, diameter);
  // Leaving scope selects the pen back, then the brush, then deletes the brush.
}

FontRun::~FontRun() {
  if (before_ == nullptr) return;
  DWORD lastError = GetLastError();
  SelectObject(dc_, before_);
  SetLastError(lastError);
}

void FontRun::select(HFONT f) {
  if (f == current_) return;
  HGDIOBJ previous = SelectObject(dc_, f);
  if (previous != nullptr && previous != HGDI_ERROR) {
    if (before_ == nullptr) before_ = previous;
    current_ = f;
    return;
  }
  // Refused: the context's own font, which a text alone would draw with.
  if (before_ != nullptr) SelectObject(dc_, before_);
  current_ = nullptr;
}

void text(HDC dc, std::string_view s, RECT rect, HFONT f, COLORREF colour, UINT format) {
  FontRun fonts(dc);
  text(dc, s, rect, fonts, f, colour, format);
}

void text(HDC dc, std::string_view s, RECT rect, FontRun& fonts, HFONT f, COLORREF colour, UINT format) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  fonts.select(f);
  // DrawText steps down one font height per line and clips the last line at
  // the bottom edge, which would leave a strip of a line that does not fit;
  // ending the rectangle at the last whole line drops that line instead.
  TEXTMETRICW metrics;
  if (!(format & DT_SINGLELINE) && GetTextMetricsW(dc, &metrics) && metrics.tmHeight > 0)
    rect.bottom -= (rect.bottom - rect.top) % metrics.tmHeight;
  auto converted = ptr(s);
  if (converted) DrawTextW(dc, converted.get(), -1, &rect, format);
}

}  // namespace trevalo
