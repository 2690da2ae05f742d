#include "ui/hit_test.h"

namespace trevalo {

namespace {

struct Area {
  int left, top, right, bottom;  // inclusive
};

bool inside(const Area& a, int x, int y) {
  return x >= a.left && x <= a.right && y >= a.top && y <= a.bottom;
}

// Each area is the drawn rectangle of the element with its exclusive right
// and bottom edges pulled in by one pixel.
constexpr Area closeGlyph{932, 6, 969, 41};
constexpr int headerBottom = 48;  // rows above this drag the window
constexpr Area desktopOption{360, 474, 699, 515};
constexpr Area secondaryButton{586, 526, 709, 577};
constexpr Area primaryButton{726, 526, 919, 577};

}  // namespace

HitArea hitTest(int x, int y, bool desktopOptionLive) {
  // The close glyph lies inside the header strip, so it is tested first.
  if (inside(closeGlyph, x, y)) return HitArea::closeGlyph;
  if (y < headerBottom) return HitArea::headerStrip;
  if (desktopOptionLive && inside(desktopOption, x, y)) return HitArea::desktopOption;
  if (inside(secondaryButton, x, y)) return HitArea::secondaryButton;
  if (inside(primaryButton, x, y)) return HitArea::primaryButton;
  return HitArea::none;
}

}  // namespace trevalo
