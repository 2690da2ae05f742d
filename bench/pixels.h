// A top-down 32-bit DIB section selected into a memory context of its own:
// what a benchmark draws a frame into, or reads the screen into, to look at
// it pixel by pixel (0x00RRGGBB, row by row from the top).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

struct Pixels {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  const std::uint32_t* bits = nullptr;
  std::size_t count = 0;
};

// Ends the benchmark when Windows refuses the context or the bitmap.
Pixels openPixels(int width, int height);
void closePixels(Pixels& pixels);
