#include "tests/support/canvas.h"

#include <cstdio>

#include "core/text.h"

namespace {

HBITMAP createDib(int width, int height, std::uint32_t** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* memory = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
  *bits = static_cast<std::uint32_t*>(memory);
  return bitmap;
}

bool inside(RECT area, int x, int y) { return x >= area.left && x < area.right && y >= area.top && y < area.bottom; }

}  // namespace

Canvas::Canvas(int width, int height)
    : width_(width),
      height_(height),
      dc_(CreateCompatibleDC(nullptr)),
      bitmap_(createDib(width, height, &bits_)),
      selection_(dc_.get(), SelectObject(dc_.get(), bitmap_.get())) {}

bool Canvas::ok() const { return dc_ && bitmap_ && bits_ != nullptr && selection_.ok(); }

std::uint32_t Canvas::at(int x, int y) const {
  return bits_[y * width_ + x] & 0xFFFFFF;  // BGRA in memory reads as 0x00RRGGBB
}

std::uint32_t Canvas::pixel(int x, int y) const {
  GdiFlush();
  return at(x, y);
}

void Canvas::clear(std::uint32_t rrggbb) {
  GdiFlush();
  for (int i = 0; i < width_ * height_; ++i) bits_[i] = rrggbb & 0xFFFFFF;
}

int Canvas::count(RECT area, std::uint32_t rrggbb) const {
  GdiFlush();
  int n = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) n += at(x, y) == rrggbb;
  }
  return n;
}

int Canvas::countOutsideOtherThan(RECT area, std::uint32_t rrggbb) const {
  GdiFlush();
  int n = 0;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) n += !inside(area, x, y) && at(x, y) != rrggbb;
  }
  return n;
}

std::string Canvas::firstDifference(const Canvas& other, RECT area) const {
  GdiFlush();
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      if (at(x, y) != other.at(x, y)) {
        char buffer[80];
        std::snprintf(buffer, sizeof buffer, "%d,%d %s vs %s", x, y, hexColour(at(x, y)).c_str(),
                      hexColour(other.at(x, y)).c_str());
        return buffer;
      }
    }
  }
  return {};
}

std::string Canvas::rgbBytes() const {
  GdiFlush();
  std::string out;
  out.reserve(static_cast<std::size_t>(width_) * height_ * 3);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      std::uint32_t p = at(x, y);
      out += static_cast<char>(p >> 16);
      out += static_cast<char>(p >> 8);
      out += static_cast<char>(p);
    }
  }
  return out;
}

void drawTextStraight(HDC dc, std::string_view s, RECT rect, HFONT font, std::uint32_t rrggbb, UINT format) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(rrggbb >> 16, (rrggbb >> 8) & 0xFF, rrggbb & 0xFF));
  Selected selection(dc, SelectObject(dc, font));
  auto wide = ptr(s);
  if (wide) DrawTextW(dc, wide.get(), -1, &rect, format);
}

int lineHeight(HDC dc, HFONT font) {
  Selected selection(dc, SelectObject(dc, font));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  return metrics.tmHeight;
}

int gdiObjectCount() {
  GdiFlush();
  DWORD reported = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  if (reported != 0) return static_cast<int>(reported);
  // Wine resolves a handle value that carries only the table index to the
  // object living in that slot, so every live object is found this way.
  int live = 0;
  for (UINT_PTR index = 1; index < 0x10000; ++index) {
    live += GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0;
  }
  return live;
}

std::string hexColour(std::uint32_t rrggbb) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "#%06X", static_cast<unsigned>(rrggbb & 0xFFFFFF));
  return buffer;
}
