#include "ui/hit_test.h"

#include <climits>

#include "ui/frame_layout.h"

namespace trevalo {

namespace {

// One rule of the hit test: the area (bounds inclusive) and what it takes.
struct Rule {
  int left, top, right, bottom;
  HitArea area;
};

// A press takes the element whose box is drawn under it: the box's
// exclusive right and bottom edges pulled in by one pixel.
constexpr Rule ruleOf(Box box, HitArea area) { return {box.left, box.top, box.right - 1, box.bottom - 1, area}; }

constexpr int headerBottom = 48;  // rows above this drag the window

// The rules in the order they are tried; the first that holds the press
// takes it. The header strip and the desktop option are no single drawn
// box: the strip is the top 48 rows at any x, the header band and the top
// of the side panel alike; the option covers the check box with its label
// on the ready page and lies under the error line on the failure page.
constexpr Rule rules[] = {
    ruleOf(closeGlyphBox, HitArea::closeGlyph),  // inside the header strip, so first
    {INT_MIN, INT_MIN, INT_MAX, headerBottom - 1, HitArea::headerStrip},
    {360, 474, 699, 515, HitArea::desktopOption},
    ruleOf(secondarySlot, HitArea::secondaryButton),
    ruleOf(primarySlot, HitArea::primaryButton),
};

}  // namespace

HitArea hitTest(int x, int y, bool desktopOptionLive) {
  for (const Rule& r : rules) {
    // The option is live on the ready and failure pages only.
    if (r.area == HitArea::desktopOption && !desktopOptionLive) continue;
    if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return r.area;
  }
  return HitArea::none;
}

}  // namespace trevalo
