#include "bench/pixels.h"

#include "bench/bench_report.h"

Pixels openPixels(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  Pixels pixels;
  pixels.bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  pixels.dc = CreateCompatibleDC(nullptr);
  if (!pixels.bitmap || !pixels.dc) benchFailed("no bitmap to look at pixels in");
  pixels.previous = SelectObject(pixels.dc, pixels.bitmap);
  pixels.bits = static_cast<const std::uint32_t*>(bits);
  pixels.count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  return pixels;
}

void closePixels(Pixels& pixels) {
  SelectObject(pixels.dc, pixels.previous);
  DeleteObject(pixels.bitmap);
  DeleteDC(pixels.dc);
}
