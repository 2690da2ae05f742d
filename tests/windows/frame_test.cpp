// The frame, drawn by drawFrame with real GDI into a 980 × 620 DIB section
// and checked pixel by pixel: colours at points that prove the layout, and
// whole regions against the same rows drawn one by one from the layout as
// written out here.
#include "ui/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "tests/support/canvas.h"
#include "tests/support/frame_scenes.h"
#include "ui/draw.h"
#include "ui/install_state.h"

using namespace trevalo;

using namespace std::string_literals;

namespace {

// The fields are state, progress, desktopShortcut, status and error, in that order. Tests that
// need another value change a copy, so these constants can be shared by pointer across the tables
// below.
const Scene ready{stateReady, 0, true, "Готово к установке", ""};
const Scene readyWithoutDesktop{stateReady, 0, false, "Готово к установке", ""};
const Scene working{stateWorking, 18, true, "Копирование файлов…", ""};
const Scene workingAtZero{stateWorking, 0, true, "Подготовка установки…", ""};
const Scene launching{stateWorking, 100, true, "Запуск TREVALO…", ""};
const Scene failed{stateFailed, 0, true, "Создание ярлыков…", "создание ярлыков: код завершения 1"};
// An empty error still leaves the prefix "Ошибка: " on the line. It is short enough to keep points
// such as 900,483 free of glyphs, which an error text of full width could cover.
const Scene failedWithoutText{stateFailed, 0, true, "Копирование файлов…", ""};
// Long enough to wrap, with a hard line break in it as well, so the text has more lines than the
// 48 pixel high error rectangle can show.
const Scene failedLong{stateFailed, 0, false, "Копирование файлов…",
                       "копирование TREVALO.exe: запись C:\\Users\\Пользователь\\AppData\\Local\\TREVALO\\"
                       "TREVALO.exe.tmp: на диске недостаточно места; освободите место и повторите установку.\n"
                       "Вторая строка сообщения, которая уже не помещается в строку ошибки под карточкой."};
const Scene done{stateDone, 100, true, "Готово", ""};
const Scene doneWithoutDesktop{stateDone, 100, false, "Готово", ""};

// Gives failure messages a readable state. The results are string literals, so the pointers stay
// valid.
const char* stateName(InstallState state) {
  switch (state) {
    case stateReady: return "stateReady";
    case stateWorking: return "stateWorking";
    case stateDone: return "stateDone";
    case stateFailed: return "stateFailed";
  }
  return "other";
}

// Holds two canvases of the frame's size: tests draw into frame and build what they expect in
// reference. GoogleTest makes a new fixture object for each test, so no pixels carry over from one
// test to the next.
class FrameTest : public testing::Test {
 protected:
  // Runs once, before the first test. The Paint tables copy font handles such as fontBody by
  // value, so they have to be built after this call, inside a test, and not as namespace
  // constants.
  static void SetUpTestSuite() { ensureFonts(); }
  void SetUp() override {
    ASSERT_TRUE(frame.ok());
    ASSERT_TRUE(reference.ok());
    // appIcon is a global that outlives the fixture. Null means no icon is drawn, which the point
    // at 158,124 and the brand panel rows rely on.
    appIcon = nullptr;
  }
  Canvas frame{frameWidth, frameHeight};
  Canvas reference{frameWidth, frameHeight};
};

// ---- Colours at points ----

struct Point {
  // Must point at one of the scene constants above: the test compares this address to decide
  // whether it has to render again.
  const Scene* scene;
  int x, y;
  // Written as 0xRRGGBB, not in the byte order of a COLORREF.
  std::uint32_t colour;
  const char* what;
};

// Points inside every filled element, clear of the texts that lie on them.
std::vector<Point> points() {
  std::vector<Point> out;
  const Scene* main[] = {&ready, &working, &done, &failed};
  for (const Scene* s : main) {
    out.insert(out.end(), {
                              {s, 960, 600, 0x070D22, "window background"},
                              {s, 330, 300, 0x070D22, "window background beside the panel"},
                              {s, 5, 300, 0x081844, "side panel"},
                              {s, 310, 610, 0x081844, "side panel beside the brand card"},
                              {s, 800, 24, 0x0A1637, "header band"},
                              {s, 330, 5, 0x0A1637, "header band, left end"},
                              {s, 30, 560, 0x081D4E, "brand card"},
                              {s, 22, 300, 0x081D4E, "brand card, left edge"},
                              {s, 22, 22, 0x081844, "brand card corner cut off"},
                              {s, 158, 124, 0x081D4E, "brand card where no icon is drawn"},
                              {s, 50, 188, 0x204AA7, "upper accent bar"},
                              {s, 270, 184, 0x204AA7, "upper accent bar, top row"},
                              {s, 50, 196, 0x5E2CBE, "lower accent bar"},
                              {s, 270, 194, 0x5E2CBE, "lower accent bar, top row"},
                              {s, 42, 347, 0x173E87, "glyph box of feature card 1"},
                              {s, 42, 419, 0x173E87, "glyph box of feature card 2"},
                              {s, 42, 491, 0x173E87, "glyph box of feature card 3"},
                              {s, 433, 91, 0x2A375E, "connector 1, idle in every state"},
                              {s, 549, 91, 0x2A375E, "connector 2, idle in every state"},
                              {s, 665, 91, 0x2A375E, "connector 3, idle in every state"},
                              {s, 433, 88, 0x070D22, "above connector 1"},
                              {s, 433, 93, 0x070D22, "below connector 1"},
                          });
  }

  // Step badges: done #2EC4A4, active #2A80FF, idle #2A375E.
  struct Badges {
    const Scene* scene;
    std::uint32_t colour[4];
  } badges[] = {
      {&ready, {0x2A80FF, 0x2A80FF, 0x2A375E, 0x2A375E}},
      {&working, {0x2EC4A4, 0x2EC4A4, 0x2A80FF, 0x2A375E}},
      {&done, {0x2EC4A4, 0x2EC4A4, 0x2EC4A4, 0x2EC4A4}},
      {&failed, {0x2A80FF, 0x2A80FF, 0x2A375E, 0x2A375E}},
  };
  const int stepLeft[] = {358, 474, 590, 706};
  for (const Badges& b : badges) {
    for (int i = 0; i < 4; ++i) out.push_back({b.scene, stepLeft[i] + 4, 91, b.colour[i], "step badge"});
  }

  out.insert(out.end(), {
                            {&ready, 905, 425, 0x0D2049, "info card"},
                            {&ready, 364, 494, 0x2976F4, "check box, option set"},
                            {&readyWithoutDesktop, 364, 494, 0x183B7E, "check box, option cleared"},
                            {&ready, 900, 483, 0x070D22, "no progress track before the install"},
                            {&ready, 730, 552, 0x3068EE, "primary button"},
                            {&ready, 590, 552, 0x192B52, "secondary button"},

                            {&working, 905, 425, 0x0D2049, "info card"},
                            {&working, 365, 483, 0x3082FF, "progress fill"},
                            {&working, 900, 483, 0x192E5C, "progress track"},
                            {&working, 364, 490, 0x070D22, "no check box while installing"},
                            {&working, 730, 552, 0x192B52, "busy button, secondary style"},
                            {&working, 590, 552, 0x192B52, "secondary button"},
                            {&workingAtZero, 365, 483, 0x192E5C, "no fill at 0 %"},
                            {&launching, 915, 483, 0x3082FF, "full fill while launching"},

                            {&failed, 905, 425, 0x0D2049, "info card"},
                            {&failedWithoutText, 900, 483, 0x070D22, "no progress track after a failure"},
                            {&failedWithoutText, 364, 494, 0x070D22, "no check box after a failure"},
                            {&failed, 730, 552, 0x3068EE, "retry button, primary"},
                            {&failed, 590, 552, 0x192B52, "secondary button"},

                            {&done, 905, 370, 0x0E2452, "success card"},
                            {&done, 370, 340, 0x0E2452, "success card, left part"},
                            {&done, 386, 340, 0x1C7363, "success glyph box"},
                            {&done, 905, 425, 0x070D22, "no info card on the finished page"},
                            {&done, 364, 494, 0x070D22, "no check box on the finished page"},
                            {&done, 730, 552, 0x3068EE, "launch button, primary"},
                            {&done, 590, 552, 0x192B52, "close button, secondary"},
                        });
  return out;
}

TEST_F(FrameTest, ColoursAtPointsProveTheLayout) {
  // Null matches no scene, so the first point always renders.
  const Scene* drawn = nullptr;
  for (const Point& p : points()) {
    // Neighbouring points of one scene share a rendering: the 22 common points of ready need just
    // one. Reordering points() changes how often the frame is drawn, not what is compared.
    if (p.scene != drawn) {
      render(*p.scene, frame);
      drawn = p.scene;
    }
    // Compared as text, so that a failure prints both colours in hex.
    EXPECT_EQ(hexColour(frame.pixel(p.x, p.y)), hexColour(p.colour))
        << p.what << " at " << p.x << "," << p.y << " in " << stateName(p.scene->state);
  }
}

// The last column of the progress fill on its middle row, or -1 without fill.
int lastColumnOf(const Canvas& c, std::uint32_t colour) {
  // The scan goes on to the end of the row and keeps overwriting this value, so a gap in the
  // colour does not end it early. Row 483 is the middle of the bar, where the rounded ends reach
  // furthest, and lies above the status line that starts at 494.
  int last = -1;
  for (int x = 0; x < c.width(); ++x) {
    if (c.pixel(x, 483) == colour) last = x;
  }
  return last;
}

TEST_F(FrameTest, ProgressFillEndsAt360PlusTruncatedWidth) {
  // The track's own end shows where a rounded fill ending at 920 stops.
  render(workingAtZero, frame);
  int trackLast = lastColumnOf(frame, 0x192E5C);
  // Without a track the search returns -1, and the shrink derived from it would make every later
  // expectation meaningless.
  ASSERT_GT(trackLast, 900);
  // If the track's last painted column is 918, shrink is 2, and a fill with its right edge at 460
  // is expected to end in column 458.
  int shrink = 920 - trackLast;  // GDI leaves the right edge of a pen-less shape unpainted

  struct Case {
    std::int32_t percent;
    // w is 560 * percent / 100 without its fraction. 18 % gives 100.8, so 100 and a right edge of
    // 460; 94 % gives 526.4, so 526 and 886. Rounding to nearest would give 461 for 18 %.
    int right;  // 360 + w
  } cases[] = {{1, 365}, {5, 388}, {18, 460}, {48, 628}, {74, 774}, {94, 886}, {100, 920}};
  for (const Case& c : cases) {
    Scene s = working;
    s.progress = c.percent;
    render(s, frame);
    EXPECT_EQ(lastColumnOf(frame, 0x3082FF), c.right - shrink) << c.percent << " %";
    // At 100 % the next column is already past the end of the track, so there is no track colour
    // to find.
    if (c.percent < 100) {
      EXPECT_EQ(frame.pixel(c.right - shrink + 1, 483), 0x192E5Cu) << c.percent << " %";
    }
  }

  // 0 % draws the track alone; 100 % covers it completely.
  render(workingAtZero, frame);
  // Counts the whole bar rather than one row, so a stray pixel in a rounded end is noticed as
  // well.
  EXPECT_EQ(frame.count({360, 478, 920, 488}, 0x3082FF), 0);
  render(launching, frame);
  EXPECT_EQ(frame.count({360, 478, 920, 488}, 0x192E5C), 0);

  // The width is not clamped: past 100 % the fill runs beyond the track.
  Scene beyond = working;
  // 150 % makes the fill 840 wide, with its right edge at 1200. That is past the canvas, which
  // ends at 980, so a column between 920 and 980 is tested.
  beyond.progress = 150;
  render(beyond, frame);
  EXPECT_EQ(frame.pixel(950, 483), 0x3082FFu);
}

// ---- Regions against their rows drawn one by one ----

enum class Op { fill, round, text };

// One drawing step of the expected picture. Fields that an operation does not use are zero, null
// or empty. The font handle is borrowed and is not deleted here.
struct Paint {
  Op op;
  RECT rect;
  int corner;
  std::uint32_t colour;
  HFONT font;
  UINT format;
  std::string text;
};

Paint fillOf(RECT r, std::uint32_t colour) { return {Op::fill, r, 0, colour, nullptr, 0, {}}; }
Paint roundOf(RECT r, int corner, std::uint32_t colour) { return {Op::round, r, corner, colour, nullptr, 0, {}}; }
Paint textOf(RECT r, std::uint32_t colour, HFONT f, UINT format, std::string s) {
  return {Op::text, r, 0, colour, f, format, std::move(s)};
}

// Paints in list order, each step over the ones before it. A text must therefore come after the
// shape it lies on, or the shape would hide it.
void paintAll(HDC dc, const std::vector<Paint>& paints) {
  for (const Paint& p : paints) {
    switch (p.op) {
      case Op::fill: fill(dc, p.rect, rgb(p.colour)); break;
      case Op::round: roundFill(dc, p.rect, p.corner, rgb(p.colour)); break;
      case Op::text: text(dc, p.text, p.rect, p.font, rgb(p.colour), p.format); break;
    }
  }
}

// The two vectors must be different objects: inserting a vector's own range into itself is
// undefined.
void add(std::vector<Paint>& to, const std::vector<Paint>& more) { to.insert(to.end(), more.begin(), more.end()); }

// y is the top of the glyph box; the rest is placed from it. For y = 326 the box covers 326 to
// 368, the title 323 to 348 and the description 347 to 380. The text column is 190 wide and the
// description 33 high, the limits FeatureTextsFitTheirCards measures against.
std::vector<Paint> feature(int y, std::string glyph, std::string title, std::string description) {
  return {
      roundOf({40, y, 82, y + 42}, 12, 0x173E87),
      textOf({40, y, 82, y + 42}, 0x66E0FF, fontSubhead, 0x25, std::move(glyph)),
      textOf({96, y - 3, 286, y + 22}, 0xF5F8FF, fontBody, 0x20, std::move(title)),
      textOf({96, y + 21, 286, y + 54}, 0x95A6D5, fontSmall, 0x10, std::move(description)),
  };
}

// Listed from back to front: the panel, the card on it, then the bars and texts. The first fill
// covers the whole region, so whatever colour the reference was cleared to does not show.
std::vector<Paint> brandPanel() {
  std::vector<Paint> out = {
      fillOf({0, 0, 318, 620}, 0x081844),
      roundOf({22, 22, 296, 596}, 22, 0x081D4E),
      roundOf({34, 184, 284, 194}, 5, 0x204AA7),
      roundOf({34, 194, 284, 199}, 3, 0x5E2CBE),
      textOf({34, 206, 286, 252}, 0xECF6FF, fontBrand, 0x21, "TREVALO"),
      textOf({34, 252, 286, 280}, 0x7DB9FF, fontSmall, 0x21, "EUROPEAN ROULETTE"),
  };
  // The three cards are 72 pixels apart, which puts the middle rows of their glyph boxes at 347,
  // 419 and 491, the rows used in points().
  add(out, feature(326, "T", "Европейская рулетка", "Рабочий стол стратегии TREVALO"));
  add(out, feature(398, "✓", "Без администратора", "Ставится для текущего пользователя Windows"));
  add(out, feature(470, "10", "Windows 10 / 11", "Один установщик для x86 и x64"));
  return out;
}

// The enumerators share this namespace with the scenes, where the name done is already taken.
enum Status { idle, active, isDone };

// x is the left edge of the badge. A corner of 17 on a 34 pixel square makes it a circle. The
// label's rectangle runs from x - 30 to x + 64, so its centre, x + 17, is the centre of the badge.
std::vector<Paint> stepOf(int x, std::string number, std::string label, Status status) {
  std::uint32_t badge = status == isDone ? 0x2EC4A4 : status == active ? 0x2A80FF : 0x2A375E;
  std::uint32_t labelColour = status == isDone ? 0xD1FFF3 : status == active ? 0xEEF4FF : 0x8A97BE;
  return {
      roundOf({x, 74, x + 34, 108}, 17, badge),
      textOf({x, 74, x + 34, 108}, 0xFFFFFF, fontSmall, 0x25, std::move(number)),
      textOf({x - 30, 113, x + 64, 137}, labelColour, fontSmall, 0x21, std::move(label)),
  };
}

// Each connector fills the gap between two badges: the first ends at 358 + 34 = 392 and the second
// starts at 474. The connector's colour does not depend on the statuses passed in.
std::vector<Paint> headerAndSteps(Status s1, Status s2, Status s3, Status s4) {
  std::vector<Paint> out = {
      fillOf({318, 0, 980, 48}, 0x0A1637),
      textOf({340, 12, 520, 40}, 0x9EAFDA, fontSmall, 0x24, "TREVALO Setup"),
      textOf({932, 6, 970, 42}, 0xB4C2E6, fontSubhead, 0x25, "×"),
  };
  add(out, stepOf(358, "1", "Приветствие", s1));
  out.push_back(roundOf({392, 89, 474, 93}, 2, 0x2A375E));
  add(out, stepOf(474, "2", "Параметры", s2));
  out.push_back(roundOf({508, 89, 590, 93}, 2, 0x2A375E));
  add(out, stepOf(590, "3", "Установка", s3));
  out.push_back(roundOf({624, 89, 706, 93}, 2, 0x2A375E));
  add(out, stepOf(706, "4", "Готово", s4));
  return out;
}

// Expected unchanged while ready, working and failed; only the part below row 466 differs between
// those pages.
std::vector<Paint> welcomeBody() {
  return {
      textOf({358, 154, 925, 244}, 0xF7F9FF, fontHeadline, 0x10, "TREVALO для\nевропейской рулетки"),
      textOf({360, 252, 920, 286}, 0xB0C2ED, fontSubhead, 0x20, "Стратегия и автоматический расчёт ставок"),
      textOf({360, 304, 920, 366}, 0xB0BCDB, fontBody, 0x10,
             "Установщик добавит приложение только для текущего пользователя. Системные службы Windows и "
             "сетевые настройки не изменяются."),
      roundOf({360, 384, 920, 466}, 14, 0x0D2049),
      textOf({382, 402, 430, 448}, 0x8DBAFF, fontSubhead, 0x25, "20"),
      textOf({450, 397, 895, 427}, 0xEFF5FF, fontBody, 0x20, "Требуется места на диске: около 20 МБ"),
      textOf({450, 432, 895, 460}, 0x97A9D6, fontSmall, 0x20, "Windows 10 / Windows 11 · 32- и 64-разрядные системы"),
  };
}

// The flag chooses the colours only; the rectangle decides which slot the button takes.
std::vector<Paint> button(RECT r, std::string label, bool primary) {
  return {
      roundOf(r, 14, primary ? 0x3068EE : 0x192B52),
      textOf(r, primary ? 0xFFFFFF : 0xB9C7E8, fontButton, 0x25, std::move(label)),
  };
}

// These name the two slots, not a style. While installing, the primary slot holds a button drawn
// in secondary colours.
constexpr RECT primary{726, 526, 920, 578};
constexpr RECT secondary{586, 526, 710, 578};

std::vector<Paint> readyLower(bool desktop) {
  std::vector<Paint> out = {roundOf({362, 482, 386, 506}, 6, desktop ? 0x2976F4 : 0x183B7E)};
  // Without the option the mark is left out altogether, not drawn in another colour. Its rectangle
  // starts one row above the box.
  if (desktop) out.push_back(textOf({362, 481, 386, 506}, 0xFFFFFF, fontSmall, 0x25, "✓"));
  out.push_back(textOf({398, 480, 690, 510}, 0xDBE5FA, fontBody, 0x20, "Создать ярлык на рабочем столе"));
  add(out, button(primary, "Установить  →", true));
  add(out, button(secondary, "Отмена", false));
  return out;
}

// fillRight is the x coordinate where the fill ends, not a width: 460 stands for 18 %, 920 for 100
// %, and 360 for no fill.
std::vector<Paint> workingLower(int fillRight, std::string status) {
  std::vector<Paint> out = {roundOf({360, 478, 920, 488}, 7, 0x192E5C)};
  if (fillRight > 360) out.push_back(roundOf({360, 478, fillRight, 488}, 7, 0x3082FF));
  out.push_back(textOf({360, 494, 920, 521}, 0x9FB4E0, fontSmall, 0x10, std::move(status)));
  add(out, button(primary, "Устанавливается…", false));
  add(out, button(secondary, "Отмена", false));
  return out;
}

// The prefix belongs to the line itself, so an empty error still shows "Ошибка: ".
std::vector<Paint> failedLower(std::string error) {
  std::vector<Paint> out = {textOf({360, 472, 920, 520}, 0xFF8796, fontSmall, 0x10, "Ошибка: " + error)};
  add(out, button(primary, "Повторить  →", true));
  add(out, button(secondary, "Отмена", false));
  return out;
}

std::vector<Paint> finishedUpper(std::string shortcutLine) {
  return {
      textOf({358, 166, 920, 220}, 0xF7F9FF, fontHeadline, 0x20, "Установка завершена"),
      textOf({360, 224, 920, 260}, 0xB0C2ED, fontSubhead, 0x20, "TREVALO готов к работе с европейской рулеткой."),
      roundOf({360, 294, 920, 390}, 16, 0x0E2452),
      roundOf({382, 316, 430, 364}, 16, 0x1C7363),
      textOf({382, 316, 430, 364}, 0xBEFFE7, fontSubhead, 0x25, "✓"),
      textOf({450, 314, 890, 344}, 0xEEF7FF, fontSubhead, 0x20, "Установка выполнена успешно"),
      textOf({450, 348, 890, 386}, 0x96AAD9, fontSmall, 0x10, std::move(shortcutLine)),
  };
}

// One rectangle of one scene, with the steps that should reproduce it. Steps may also paint
// outside area, since only the pixels within it are compared.
struct Region {
  const char* what;
  const Scene* scene;
  RECT area;
  std::uint32_t background;
  std::vector<Paint> paints;
};

// Four regions cover the whole frame: the brand panel, the header with the
// steps, and the upper and lower halves of the page.
std::vector<Region> regions() {
  constexpr RECT panel{0, 0, 318, 620}, top{318, 0, 980, 140};
  constexpr RECT welcomeUpper{318, 140, 980, 466}, welcomeLower{318, 466, 980, 620};
  constexpr RECT finishedTop{318, 140, 980, 390}, finishedBottom{318, 390, 980, 620};
  std::vector<Region> out;
  for (const Scene* s : {&ready, &working, &done, &failed}) out.push_back({"brand panel", s, panel, 0, brandPanel()});
  out.insert(
      out.end(),
      {
          {"header and steps", &ready, top, 0x070D22, headerAndSteps(active, active, idle, idle)},
          {"header and steps", &working, top, 0x070D22, headerAndSteps(isDone, isDone, active, idle)},
          {"header and steps", &done, top, 0x070D22, headerAndSteps(isDone, isDone, isDone, isDone)},
          {"header and steps", &failed, top, 0x070D22, headerAndSteps(active, active, idle, idle)},

          {"welcome body", &ready, welcomeUpper, 0x070D22, welcomeBody()},
          {"welcome body", &working, welcomeUpper, 0x070D22, welcomeBody()},
          {"welcome body", &failed, welcomeUpper, 0x070D22, welcomeBody()},

          {"option and buttons", &ready, welcomeLower, 0x070D22, readyLower(true)},
          {"option and buttons", &readyWithoutDesktop, welcomeLower, 0x070D22, readyLower(false)},
          {"progress and buttons", &working, welcomeLower, 0x070D22, workingLower(460, "Копирование файлов…")},
          {"progress and buttons", &workingAtZero, welcomeLower, 0x070D22, workingLower(360, "Подготовка установки…")},
          {"progress and buttons", &launching, welcomeLower, 0x070D22, workingLower(920, "Запуск TREVALO…")},
          {"error and buttons", &failed, welcomeLower, 0x070D22, failedLower("создание ярлыков: код завершения 1")},
          {"error and buttons", &failedWithoutText, welcomeLower, 0x070D22, failedLower("")},
          {"error and buttons", &failedLong, welcomeLower, 0x070D22, failedLower(failedLong.error)},

          {"finished page", &done, finishedTop, 0x070D22,
           finishedUpper("TREVALO добавлен в меню Пуск и на рабочий стол")},
          {"finished page", &doneWithoutDesktop, finishedTop, 0x070D22, finishedUpper("TREVALO добавлен в меню Пуск")},
          {"finished buttons", &done, finishedBottom, 0x070D22,
           [] {
             std::vector<Paint> out = button(primary, "Запустить  →", true);
             add(out, button(secondary, "Закрыть", false));
             return out;
           }()},
      });
  return out;
}

TEST_F(FrameTest, EveryRegionMatchesItsRowsDrawnOneByOne) {
  for (const Region& r : regions()) {
    render(*r.scene, frame);
    // The reference still holds the previous region's drawing, and leftovers would show wherever
    // the new steps leave the background open.
    reference.clear(r.background);
    paintAll(reference.dc(), r.paints);
    // An empty string means that no pixel differs.
    EXPECT_EQ(frame.firstDifference(reference, r.area), "")
        << r.what << " in " << stateName(r.scene->state) << " (progress " << r.scene->progress << ", shortcut "
        << r.scene->desktopShortcut << ", error \"" << r.scene->error << "\")";
  }
}

// The region check can tell two labels of the same button apart; otherwise
// it could not prove which button a slot holds.
TEST_F(FrameTest, FinishedPageHasNoCancelButton) {
  render(done, frame);
  // The rounded corners leave some of the slot uncovered, so the reference needs the window
  // background there too.
  reference.clear(0x070D22);
  paintAll(reference.dc(), button(secondary, "Закрыть", false));
  EXPECT_EQ(frame.firstDifference(reference, secondary), "");
  reference.clear(0x070D22);
  paintAll(reference.dc(), button(secondary, "Отмена", false));
  EXPECT_NE(frame.firstDifference(reference, secondary), "");
}

TEST_F(FrameTest, ShortcutLineGrowsWithTheDesktopShortcut) {
  // The card's plain colour is counted instead of the text's, because smoothed glyph edges have
  // many in-between colours.
  RECT line{450, 348, 890, 386};
  render(doneWithoutDesktop, frame);
  int without = frame.count(line, 0x0E2452);
  render(done, frame);
  int with = frame.count(line, 0x0E2452);
  EXPECT_LT(with, without);  // more glyphs cover more of the card
}

TEST_F(FrameTest, ErrorTextStaysInItsRectangle) {
  RECT line{360, 472, 920, 520};
  render(failedLong, frame);
  // Drawn without the error line, everything else is as before.
  Scene blank = failedLong;
  // Takes away the error's own words but not the prefix, which lies inside the excluded rectangle
  // and so cannot disturb the comparison.
  blank.error.clear();
  render(blank, reference);
  for (int y = 0; y < frameHeight; ++y) {
    for (int x = 0; x < frameWidth; ++x) {
      bool inLine = x >= line.left && x < line.right && y >= line.top && y < line.bottom;
      if (!inLine && frame.pixel(x, y) != reference.pixel(x, y)) {
        ADD_FAILURE() << "error text outside its rectangle at " << x << "," << y;
        // Stops at the first stray pixel; the frame has 607,600 of them, and each could add a
        // failure.
        return;
      }
    }
  }
  // The long text reaches the last line the rectangle holds.
  EXPECT_NE(frame.firstDifference(reference, {360, 500, 920, 520}), "");
}

// A wrapped text that fits its rectangle loses no line: each shows what
// DrawText draws straight at the whole rectangle, on what lies behind it.
TEST_F(FrameTest, WrappedTextsThatFitShowEveryLine) {
  const Scene cancelling{stateWorking, 48, true, "Отмена… дождитесь завершения текущей операции", ""};
  struct Wrapped {
    const char* what;
    const Scene* scene;
    RECT rect;
    std::uint32_t background;
    HFONT font;
    std::uint32_t colour;
    std::string text;
  } cases[] = {
      {"headline", &ready, {358, 154, 925, 244}, 0x070D22, fontHeadline, 0xF7F9FF, "TREVALO для\nевропейской рулетки"},
      {"paragraph",
       &failed,
       {360, 304, 920, 366},
       0x070D22,
       fontBody,
       0xB0BCDB,
       "Установщик добавит приложение только для текущего пользователя. Системные службы Windows и "
       "сетевые настройки не изменяются."},
      {"feature 1", &ready, {96, 347, 286, 380}, 0x081D4E, fontSmall, 0x95A6D5, "Рабочий стол стратегии TREVALO"},
      {"feature 2",
       &working,
       {96, 419, 286, 452},
       0x081D4E,
       fontSmall,
       0x95A6D5,
       "Ставится для текущего пользователя Windows"},
      {"feature 3", &done, {96, 491, 286, 524}, 0x081D4E, fontSmall, 0x95A6D5, "Один установщик для x86 и x64"},
      {"status line", &working, {360, 494, 920, 521}, 0x070D22, fontSmall, 0x9FB4E0, "Копирование файлов…"},
      {"status line",
       &cancelling,
       {360, 494, 920, 521},
       0x070D22,
       fontSmall,
       0x9FB4E0,
       "Отмена… дождитесь завершения текущей операции"},
      {"shortcut line",
       &done,
       {450, 348, 890, 386},
       0x0E2452,
       fontSmall,
       0x96AAD9,
       "TREVALO добавлен в меню Пуск и на рабочий стол"},
      {"error line",
       &failed,
       {360, 472, 920, 520},
       0x070D22,
       fontSmall,
       0xFF8796,
       "Ошибка: создание ярлыков: код завершения 1"},
  };
  for (const Wrapped& c : cases) {
    render(*c.scene, frame);
    reference.clear(c.background);
    drawTextStraight(reference.dc(), c.text, c.rect, c.font, c.colour, 0x10);
    EXPECT_EQ(frame.firstDifference(reference, c.rect), "") << c.what << " in " << stateName(c.scene->state);
    EXPECT_NE(reference.count(c.rect, c.background), (c.rect.right - c.rect.left) * (c.rect.bottom - c.rect.top))
        << c.what << ": nothing drawn to compare";
  }
}

TEST_F(FrameTest, NulInStatusOrErrorTextLeavesTheLineEmpty) {
  Scene s = working;
  // The s suffix keeps the bytes after the NUL. A plain literal would be cut there on conversion
  // to std::string, and the scene would hold just "Копирование".
  s.status = "Копирование\0файлов"s;
  render(s, frame);
  reference.clear(0x070D22);
  paintAll(reference.dc(), workingLower(460, ""));
  EXPECT_EQ(frame.firstDifference(reference, {318, 466, 980, 620}), "");

  Scene f = failed;
  f.error = "a\0b"s;
  render(f, frame);
  // The full area, 560 by 48 pixels, must be background. So the prefix is missing as well, unlike
  // with an empty error, where it is still drawn.
  EXPECT_EQ(frame.count({360, 472, 920, 520}, 0x070D22), 560 * 48);
}

// ---- The icon ----

// A 164 × 164 icon of one opaque colour.
HICON solidIcon(std::uint32_t rrggbb) {
  Canvas colour(164, 164);
  colour.clear(rrggbb);
  // GDI may batch its calls, so the fill has to be finished before the bitmap's bits are read for
  // the icon.
  GdiFlush();
  HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(colour.dc(), OBJ_BITMAP));
  // 164 pixels at one bit each need 21 bytes, padded to 22. Zero bits in the mask make every pixel
  // opaque.
  std::vector<std::uint8_t> zeros(22 * 164, 0);  // monochrome rows are padded to 16 bits
  GdiObject<HBITMAP> mask(CreateBitmap(164, 164, 1, 1, zeros.data()));
  ICONINFO info{TRUE, 0, 0, mask.get(), bitmap};
  return CreateIconIndirect(&info);
}

TEST_F(FrameTest, IconLiesOverTheAccentBarsAndNothingElseMoves) {
  HICON icon = solidIcon(0xC0FFEE);
  ASSERT_NE(icon, nullptr);
  // The frame without an icon, drawn while appIcon is still null from SetUp.
  render(ready, reference);
  appIcon = icon;
  render(ready, frame);
  // Cleared before the icon is destroyed and before any check, so the global never keeps a dead
  // handle for a later test.
  appIcon = nullptr;
  DestroyIcon(icon);

  RECT box{76, 42, 240, 206};
  // The box is exactly the icon's size, so every pixel of it must have the icon's colour.
  EXPECT_EQ(frame.count(box, 0xC0FFEE), 164 * 164);
  EXPECT_EQ(frame.pixel(100, 188), 0xC0FFEEu) << "over the upper accent bar";
  EXPECT_EQ(frame.pixel(100, 197), 0xC0FFEEu) << "over the lower accent bar";
  for (int y = 0; y < frameHeight; ++y) {
    for (int x = 0; x < frameWidth; ++x) {
      bool inBox = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
      if (!inBox && frame.pixel(x, y) != reference.pixel(x, y)) {
        ADD_FAILURE() << "the icon changed " << x << "," << y;
        return;
      }
    }
  }
}

TEST_F(FrameTest, DrawingLeavesNoGdiObjectBehind) {
  render(ready, frame);  // anything created once, e.g. a font cache, exists now
  int before = gdiObjectCount();
  // 150 frames in all, so even one object leaked per frame would stand out clearly in the count.
  for (int i = 0; i < 25; ++i) {
    for (const Scene* s : {&ready, &working, &done, &failed, &launching, &failedLong}) render(*s, frame);
  }
  EXPECT_EQ(gdiObjectCount(), before);
  HDC dc = frame.dc();
  // These are the objects a new memory DC starts with. Finding them again shows that drawing undid
  // its selections, and a pen or brush that is still selected could not be deleted.
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
}

// Feature titles take one line of fontBody in 190 pixels and descriptions
// at most two lines of fontSmall. Measured with the font Windows picks
// here for "Segoe UI", which on Wine is a stand-in.
TEST_F(FrameTest, FeatureTextsFitTheirCards) {
  struct Texts {
    const char* title;
    const char* description;
  } cards[] = {
      {"Европейская рулетка", "Рабочий стол стратегии TREVALO"},
      {"Без администратора", "Ставится для текущего пользователя Windows"},
      {"Windows 10 / 11", "Один установщик для x86 и x64"},
  };
  HDC dc = frame.dc();
  for (const Texts& card : cards) {
    // Declared before small, so it is undone after it: the DC goes back to fontBody, then to its
    // earlier font, before the next card.
    Selected body(dc, SelectObject(dc, fontBody));
    // Far wider than the text. With DT_CALCRECT the right edge is set to the measured width, which
    // can be compared directly as left is 0.
    RECT title{0, 0, 10000, 0};
    auto titleText = ptr(card.title);
    DrawTextW(dc, titleText.get(), -1, &title, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_LE(title.right, 190) << card.title;

    Selected small(dc, SelectObject(dc, fontSmall));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // When wrapping, DT_CALCRECT extends the bottom to fit the lines and widens the rectangle only
    // for a word that does not fit, so the check on right catches such a word.
    RECT description{0, 0, 190, 0};
    auto descriptionText = ptr(card.description);
    DrawTextW(dc, descriptionText.get(), -1, &description, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_LE(description.right, 190) << card.description;
    EXPECT_LE(description.bottom, 2 * metrics.tmHeight) << card.description;
    EXPECT_LE(description.bottom, 33) << card.description;  // the description rectangle's height
  }
}

}  // namespace
