#include "app/placement.h"

#include <gtest/gtest.h>

using namespace trevalo;

namespace {

TEST(CentredOrigin, WorkedExamples) {
  struct {
    int width, height, x, y;
  } cases[] = {
      {1920, 1080, 470, 230}, {1366, 768, 193, 74},    {1365, 767, 192, 73},  // halves drop the fraction
      {980, 620, 0, 0},       {981, 621, 0, 0},        {800, 600, 0, 0},      // smaller screen: never negative
      {979, 2000, 0, 690},    {3840, 2160, 1430, 770},
  };
  for (const auto& c : cases) {
    WindowOrigin o = centredOrigin(c.width, c.height, 980, 620);
    EXPECT_EQ(o.x, c.x) << c.width << "x" << c.height;
    EXPECT_EQ(o.y, c.y) << c.width << "x" << c.height;
  }
}

}  // namespace
