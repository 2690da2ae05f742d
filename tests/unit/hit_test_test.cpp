#include "ui/hit_test.h"

#include <gtest/gtest.h>

#include "ui/frame_layout.h"

using namespace trevalo;

namespace trevalo {

// Names in failure messages rather than the enum's bytes.
void PrintTo(HitArea area, std::ostream* out) {
  const char* names[] = {"none", "closeGlyph", "headerStrip", "desktopOption", "secondaryButton", "primaryButton"};
  *out << names[static_cast<int>(area)];
}

}  // namespace trevalo

namespace {

std::intptr_t packed(unsigned low, unsigned high) {
  return static_cast<std::intptr_t>((high & 0xFFFF) << 16 | (low & 0xFFFF));
}

TEST(PressPosition, HalvesAreSignExtended) {
  EXPECT_EQ(pressX(packed(0xFFFF, 16)), -1);
  EXPECT_EQ(pressY(packed(0xFFFF, 16)), 16);
  EXPECT_EQ(pressX(packed(256, 0xFFFF)), 256);
  EXPECT_EQ(pressY(packed(256, 0xFFFF)), -1);
  EXPECT_EQ(pressX(packed(0x8000, 0x7FFF)), -32768);
  EXPECT_EQ(pressY(packed(0x8000, 0x7FFF)), 32767);
  EXPECT_EQ(pressX(packed(979, 619)), 979);
  EXPECT_EQ(pressY(packed(979, 619)), 619);
}

struct HitCase {
  int x, y;
  bool live;
  HitArea expected;
};

TEST(HitTest, AreasAndTheirInclusiveBorders) {
  const HitCase cases[] = {
      // Close glyph corners; one pixel outside is still the header strip.
      {932, 6, true, HitArea::closeGlyph},
      {969, 41, false, HitArea::closeGlyph},
      {970, 6, true, HitArea::headerStrip},
      {931, 41, true, HitArea::headerStrip},
      {950, 5, true, HitArea::headerStrip},
      {950, 42, true, HitArea::headerStrip},
      // Header strip: y < 48, any x, negatives included.
      {0, 47, true, HitArea::headerStrip},
      {500, 47, false, HitArea::headerStrip},
      {500, 48, true, HitArea::none},
      {-1, 16, true, HitArea::headerStrip},
      {256, -1, true, HitArea::headerStrip},
      {5000, -300, false, HitArea::headerStrip},
      // Desktop option only when live.
      {360, 474, true, HitArea::desktopOption},
      {699, 515, true, HitArea::desktopOption},
      {700, 474, true, HitArea::none},
      {360, 516, true, HitArea::none},
      {359, 500, true, HitArea::none},
      {360, 473, true, HitArea::none},
      {360, 474, false, HitArea::none},
      {500, 500, false, HitArea::none},
      // Secondary button.
      {586, 526, true, HitArea::secondaryButton},
      {709, 577, false, HitArea::secondaryButton},
      {710, 526, true, HitArea::none},
      {585, 526, true, HitArea::none},
      {600, 578, true, HitArea::none},
      {600, 525, false, HitArea::none},
      // Primary button.
      {726, 526, true, HitArea::primaryButton},
      {919, 577, false, HitArea::primaryButton},
      {920, 577, true, HitArea::none},
      {725, 550, true, HitArea::none},
      {800, 578, true, HitArea::none},
      // Elsewhere.
      {100, 300, true, HitArea::none},
      {979, 619, true, HitArea::none},
      {-5, 300, true, HitArea::none},
  };
  for (const HitCase& c : cases)
    EXPECT_EQ(hitTest(c.x, c.y, c.live), c.expected) << "(" << c.x << ", " << c.y << ") live=" << c.live;
}

struct BoxCase {
  const char* what;
  Box box;  // as drawn: right and bottom exclusive
  HitArea area;
  HitArea around;  // what a press one pixel outside the box reaches
};

// Each area is its drawn box: every corner pixel of the box takes the press,
// and every pixel just outside a corner, in each direction, does not.
TEST(HitTest, AreasAreTheDrawnBoxes) {
  const BoxCase cases[] = {
      {"close glyph", closeGlyphBox, HitArea::closeGlyph, HitArea::headerStrip},
      {"secondary button", secondarySlot, HitArea::secondaryButton, HitArea::none},
      {"primary button", primarySlot, HitArea::primaryButton, HitArea::none},
  };
  for (const BoxCase& c : cases) {
    const int left = c.box.left, top = c.box.top, right = c.box.right - 1, bottom = c.box.bottom - 1;
    struct Corner {
      int x, y;
    };
    const Corner corners[] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    for (bool live : {true, false}) {
      for (auto p : corners) {
        int dx = p.x == left ? -1 : 1, dy = p.y == top ? -1 : 1;
        SCOPED_TRACE(testing::Message() << c.what << " corner (" << p.x << ", " << p.y << ") live=" << live);
        EXPECT_EQ(hitTest(p.x, p.y, live), c.area);
        EXPECT_EQ(hitTest(p.x + dx, p.y, live), c.around);
        EXPECT_EQ(hitTest(p.x, p.y + dy, live), c.around);
        EXPECT_EQ(hitTest(p.x + dx, p.y + dy, live), c.around);
      }
    }
  }
}

}  // namespace
