#include "ui/draw.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/canvas.h"

using namespace trevalo;

using namespace std::string_literals;

namespace {

constexpr std::uint32_t background = 0x102030;
constexpr std::uint32_t ink = 0xFFE040;

class DrawTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (fontBody == nullptr) createFonts();
  }
  void SetUp() override {
    ASSERT_TRUE(canvas.ok());
    canvas.clear(background);
  }
  Canvas canvas{400, 200};
};

// ---- font and createFonts ----

LOGFONTW logFont(HFONT f) {
  LOGFONTW lf{};
  EXPECT_EQ(GetObjectW(f, sizeof lf, &lf), static_cast<int>(sizeof lf));
  return lf;
}

TEST_F(DrawTest, FontPassesTheFourteenArguments) {
  GdiObject<HFONT> f(font(32, 700, "Segoe UI"));
  ASSERT_TRUE(f);
  LOGFONTW lf = logFont(f.get());
  EXPECT_EQ(lf.lfHeight, -32);
  EXPECT_EQ(lf.lfWidth, 0);
  EXPECT_EQ(lf.lfEscapement, 0);
  EXPECT_EQ(lf.lfOrientation, 0);
  EXPECT_EQ(lf.lfWeight, 700);
  EXPECT_EQ(lf.lfItalic, 0);
  EXPECT_EQ(lf.lfUnderline, 0);
  EXPECT_EQ(lf.lfStrikeOut, 0);
  EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
  EXPECT_EQ(lf.lfOutPrecision, OUT_DEFAULT_PRECIS);
  EXPECT_EQ(lf.lfClipPrecision, CLIP_DEFAULT_PRECIS);
  EXPECT_EQ(lf.lfQuality, CLEARTYPE_QUALITY);
  EXPECT_EQ(lf.lfPitchAndFamily, DEFAULT_PITCH | FF_DONTCARE);
  EXPECT_EQ(std::wstring(lf.lfFaceName), L"Segoe UI");
}

TEST_F(DrawTest, FontFaceNameWithNulIsPassedAsNoName) {
  // ptr yields null for it; CreateFontW then takes no face name at all.
  GdiObject<HFONT> f(font(15, 400, "Segoe\0UI"s));
  ASSERT_TRUE(f);
  EXPECT_EQ(std::wstring(logFont(f.get()).lfFaceName), L"");
}

TEST_F(DrawTest, SixFontsWithTheirHeightsAndWeights) {
  struct Expected {
    HFONT f;
    LONG height, weight;
  } expected[] = {
      {fontHeadline, -32, 700}, {fontSubhead, -19, 600}, {fontBody, -15, 400},
      {fontSmall, -12, 400},    {fontButton, -16, 600},  {fontBrand, -32, 700},
  };
  for (const Expected& e : expected) {
    ASSERT_NE(e.f, nullptr);
    LOGFONTW lf = logFont(e.f);
    EXPECT_EQ(lf.lfHeight, e.height);
    EXPECT_EQ(lf.lfWeight, e.weight);
    EXPECT_EQ(std::wstring(lf.lfFaceName), L"Segoe UI");
  }
  // Equal parameters, yet two handles.
  EXPECT_NE(fontHeadline, fontBrand);
}

// ---- fill and roundFill ----

TEST_F(DrawTest, FillCoversLeftAndTopButNotRightAndBottom) {
  RECT r{10, 20, 110, 70};
  fill(canvas.dc(), r, rgb(ink));
  EXPECT_EQ(canvas.count(r, ink), 100 * 50);
  EXPECT_EQ(canvas.countOutsideOtherThan(r, background), 0);
}

TEST_F(DrawTest, RoundFillHasRoundCornersNoOutlineAndStaysInside) {
  RECT r{10, 20, 110, 70};
  roundFill(canvas.dc(), r, 22, rgb(ink));
  EXPECT_EQ(canvas.pixel(60, 45), ink);
  EXPECT_EQ(canvas.pixel(11, 45), ink);         // straight left edge
  EXPECT_EQ(canvas.pixel(60, 21), ink);         // straight top edge
  EXPECT_EQ(canvas.pixel(10, 20), background);  // corners cut off
  EXPECT_EQ(canvas.pixel(108, 68), background);
  EXPECT_EQ(canvas.countOutsideOtherThan(r, background), 0);
  // No outline: every painted pixel has the fill colour.
  EXPECT_EQ(canvas.count(r, ink) + canvas.count(r, background), 100 * 50);
}

TEST_F(DrawTest, RoundFillRestoresPenAndBrushAndDeletesItsBrush) {
  HDC dc = canvas.dc();
  HGDIOBJ pen = SelectObject(dc, GetStockObject(WHITE_PEN));
  HGDIOBJ brush = SelectObject(dc, GetStockObject(GRAY_BRUSH));
  int before = gdiObjectCount();
  roundFill(dc, {10, 20, 110, 70}, 14, rgb(ink));
  fill(dc, {120, 20, 160, 70}, rgb(ink));
  EXPECT_EQ(gdiObjectCount(), before);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(WHITE_PEN));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(GRAY_BRUSH));
  SelectObject(dc, pen);
  SelectObject(dc, brush);
}

TEST(GdiObjectCount, SeesOneBrushComeAndGo) {
  // The leak checks rest on this count; it must see a single object.
  int before = gdiObjectCount();
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  ASSERT_NE(brush, nullptr);
  EXPECT_EQ(gdiObjectCount(), before + 1);
  DeleteObject(brush);
  EXPECT_EQ(gdiObjectCount(), before);
}

// ---- text ----

TEST_F(DrawTest, TextLeavesGlyphsOfItsColourInsideItsRectangleOnly) {
  RECT r{40, 50, 160, 80};
  // Far too long for 120 pixels: the rest is clipped at the edge.
  text(canvas.dc(), "Установка TREVALO для текущего пользователя", r, fontBody, rgb(ink), 0x24);
  EXPECT_GT(canvas.count(r, ink), 20);
  EXPECT_EQ(canvas.countOutsideOtherThan(r, background), 0);
}

TEST_F(DrawTest, TextWithNulDrawsNothing) {
  RECT r{40, 50, 360, 150};
  text(canvas.dc(), "Установка\0TREVALO"s, r, fontHeadline, rgb(ink), 0x10);
  EXPECT_EQ(canvas.count({0, 0, 400, 200}, background), 400 * 200);
}

TEST_F(DrawTest, EmptyTextDrawsNothing) {
  text(canvas.dc(), "", {40, 50, 360, 150}, fontHeadline, rgb(ink), 0x25);
  EXPECT_EQ(canvas.count({0, 0, 400, 200}, background), 400 * 200);
}

TEST_F(DrawTest, TextRestoresTheFontAndLeavesTransparentModeAndItsColour) {
  HDC dc = canvas.dc();
  HGDIOBJ stock = GetStockObject(DEFAULT_GUI_FONT);
  HGDIOBJ original = SelectObject(dc, stock);
  SetBkMode(dc, OPAQUE);
  int before = gdiObjectCount();
  for (std::string s : {"Готово"s, ""s, "a\0b"s}) {
    text(dc, s, {10, 10, 300, 40}, fontSubhead, rgb(ink), 0x20);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), stock);
  }
  EXPECT_EQ(gdiObjectCount(), before);
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  EXPECT_EQ(GetTextColor(dc), rgb(ink));
  SelectObject(dc, original);
}

// Rows [top, bottom) that hold at least one pixel of the colour.
std::pair<int, int> inkRows(const Canvas& c, std::uint32_t colour) {
  int top = -1, bottom = -1;
  for (int y = 0; y < c.height(); ++y) {
    if (c.count({0, y, c.width(), y + 1}, colour) > 0) {
      if (top < 0) top = y;
      bottom = y + 1;
    }
  }
  return {top, bottom};
}

TEST_F(DrawTest, LineFeedBreaksOnlyWithWordBreak) {
  RECT r{10, 10, 390, 190};
  text(canvas.dc(), "Первая\nВторая", r, fontBody, rgb(ink), 0x20);
  auto [top1, bottom1] = inkRows(canvas, ink);
  canvas.clear(background);
  text(canvas.dc(), "Первая\nВторая", r, fontBody, rgb(ink), 0x10);
  auto [top2, bottom2] = inkRows(canvas, ink);
  ASSERT_GE(top1, 0);
  ASSERT_GE(top2, 0);
  EXPECT_LT(bottom1 - top1, 20);  // one line of a 15-pixel font
  EXPECT_GT(bottom2 - top2, 25);  // two lines
}

TEST_F(DrawTest, AmpersandIsAPrefix) {
  // "A&&B" shows "A&B", as DrawText draws it without the prefix rule.
  Canvas reference(400, 200);
  ASSERT_TRUE(reference.ok());
  reference.clear(background);
  RECT r{10, 10, 390, 60};
  SetBkMode(reference.dc(), TRANSPARENT);
  SetTextColor(reference.dc(), rgb(ink));
  HGDIOBJ old = SelectObject(reference.dc(), fontBody);
  DrawTextW(reference.dc(), L"A&B", -1, &r, DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(reference.dc(), old);

  text(canvas.dc(), "A&&B", r, fontBody, rgb(ink), 0x20);
  EXPECT_EQ(canvas.firstDifference(reference, {0, 0, 400, 200}), "");
}

// ---- FontRun ----

// Three texts, the first two in one font, drawn in a run and drawn alone.
void drawThree(HDC dc, FontRun* run) {
  const struct {
    const char* s;
    RECT r;
    HFONT f;
  } texts[] = {{"Установка", {10, 10, 390, 60}, fontBody},
               {"TREVALO", {10, 70, 390, 120}, fontBody},
               {"EUROPEAN ROULETTE", {10, 130, 390, 190}, fontSmall}};
  for (const auto& t : texts) {
    if (run) {
      text(dc, t.s, t.r, *run, t.f, rgb(ink), 0x20);
      EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), t.f) << t.s << ": the run keeps the text's font selected";
    } else {
      text(dc, t.s, t.r, t.f, rgb(ink), 0x20);
    }
  }
}

TEST_F(DrawTest, FontRunDrawsAsTextsAloneAndSelectsTheContextsOwnFontAtItsEnd) {
  HDC dc = canvas.dc();
  HGDIOBJ stock = GetStockObject(DEFAULT_GUI_FONT);
  HGDIOBJ original = SelectObject(dc, stock);
  int before = gdiObjectCount();
  {
    FontRun run(dc);
    drawThree(dc, &run);
  }
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), stock);
  EXPECT_EQ(gdiObjectCount(), before);
  Canvas alone(400, 200);
  ASSERT_TRUE(alone.ok());
  alone.clear(background);
  drawThree(alone.dc(), nullptr);
  EXPECT_EQ(canvas.firstDifference(alone, {0, 0, 400, 200}), "");
  SelectObject(dc, original);
}

// A font Windows refuses is drawn with the context's own font, as text()
// alone draws it, not with the font the run selected for the text before.
TEST_F(DrawTest, FontRunDrawsARefusedFontInTheContextsOwnFont) {
  HDC dc = canvas.dc();
  HGDIOBJ stock = GetStockObject(DEFAULT_GUI_FONT);
  HGDIOBJ original = SelectObject(dc, stock);
  RECT first{10, 10, 390, 60}, second{10, 100, 390, 150};
  {
    FontRun run(dc);
    text(dc, "Установка", first, run, fontHeadline, rgb(ink), 0x20);
    text(dc, "Установка", second, run, nullptr, rgb(ink), 0x20);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), stock);
  }
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), stock);
  Canvas alone(400, 200);
  ASSERT_TRUE(alone.ok());
  alone.clear(background);
  SelectObject(alone.dc(), stock);
  text(alone.dc(), "Установка", first, fontHeadline, rgb(ink), 0x20);
  text(alone.dc(), "Установка", second, nullptr, rgb(ink), 0x20);
  EXPECT_GT(alone.count({0, 100, 400, 200}, ink), 0) << "the refused font's text is drawn in the context's own";
  EXPECT_EQ(canvas.firstDifference(alone, {0, 0, 400, 200}), "");
  SelectObject(dc, original);
}

}  // namespace
