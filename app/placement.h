// Where the window goes on the primary screen. Pure, so the arithmetic is
// checked natively against the worked examples.
#pragma once

namespace trevalo {

struct WindowOrigin {
  int x, y;
};

// Centres a width × height window on a screen of screenWidth × screenHeight:
// each offset is halved with the fraction dropped, and 0 when the screen is
// smaller than the window (the window then reaches past the right and
// bottom edges instead of losing its header off the top).
inline WindowOrigin centredOrigin(int screenWidth, int screenHeight, int width, int height) {
  int x = (screenWidth - width) / 2;
  int y = (screenHeight - height) / 2;
  return {x < 0 ? 0 : x, y < 0 ? 0 : y};
}

}  // namespace trevalo
