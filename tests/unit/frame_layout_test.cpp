#include "ui/frame_layout.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/text.h"

using namespace trevalo;

namespace {

struct WidthCase {
  std::int32_t percent;
  std::int32_t width;
};

class ProgressWidthTest : public testing::TestWithParam<WidthCase> {};

// 560 × percent / 100 in double precision, truncated (not rounded, not clamped).
TEST_P(ProgressWidthTest, TruncatesTheExactProduct) { EXPECT_EQ(progressWidth(GetParam().percent), GetParam().width); }

INSTANTIATE_TEST_SUITE_P(Cases, ProgressWidthTest,
                         testing::Values(WidthCase{0, 0}, WidthCase{1, 5}, WidthCase{5, 28}, WidthCase{18, 100},
                                         WidthCase{48, 268}, WidthCase{74, 414}, WidthCase{94, 526}, WidthCase{99, 554},
                                         WidthCase{100, 560}, WidthCase{150, 840}, WidthCase{-1, -5},
                                         WidthCase{-18, -100},
                                         // Far outside any real progress the edge stays a valid coordinate.
                                         WidthCase{INT_MAX, INT_MAX - 360}, WidthCase{INT_MIN, INT_MIN}));

TEST(ProgressFill, StartsAtTheTrackAndEndsAt360PlusWidth) {
  Row fill = progressFillRow(18);
  EXPECT_EQ(fill.draw, Draw::roundFill);
  EXPECT_EQ(fill.box.left, 360);
  EXPECT_EQ(fill.box.right, 460);
  EXPECT_EQ(fill.box.top, 478);
  EXPECT_EQ(fill.box.bottom, 488);
  EXPECT_EQ(fill.corner, 7);
  EXPECT_EQ(fill.colour, 0x3082FFu);
  EXPECT_EQ(progressFillRow(INT_MAX).box.right, INT_MAX);
}

TEST(StepStatus, DoneWinsOverActive) {
  EXPECT_EQ(stepStatus(false, false), StepStatus::idle);
  EXPECT_EQ(stepStatus(true, false), StepStatus::active);
  EXPECT_EQ(stepStatus(false, true), StepStatus::done);
  EXPECT_EQ(stepStatus(true, true), StepStatus::done);
}

struct StepColourCase {
  StepStatus status;
  std::uint32_t badge, label;
};

class StepRowsTest : public testing::TestWithParam<StepColourCase> {};

TEST_P(StepRowsTest, BadgeNumberAndLabelAtTheirPlaces) {
  auto rows = stepRows(474, GetParam().status, "2", "Параметры");
  EXPECT_EQ(rows[0].draw, Draw::roundFill);
  EXPECT_EQ(rows[0].colour, GetParam().badge);
  EXPECT_EQ(rows[0].corner, 17);
  EXPECT_EQ(rows[0].box.left, 474);
  EXPECT_EQ(rows[0].box.right, 508);
  EXPECT_EQ(rows[1].text, "2");
  EXPECT_EQ(rows[1].colour, 0xFFFFFFu);
  EXPECT_EQ(rows[2].text, "Параметры");
  EXPECT_EQ(rows[2].colour, GetParam().label);
  EXPECT_EQ(rows[2].box.left, 444);
  EXPECT_EQ(rows[2].box.right, 538);
}

INSTANTIATE_TEST_SUITE_P(Statuses, StepRowsTest,
                         testing::Values(StepColourCase{StepStatus::done, 0x2EC4A4, 0xD1FFF3},
                                         StepColourCase{StepStatus::active, 0x2A80FF, 0xEEF4FF},
                                         StepColourCase{StepStatus::idle, 0x2A375E, 0x8A97BE}));

TEST(ButtonRows, KindDecidesBothColours) {
  auto primary = buttonRows(primarySlot, "Установить  →", true);
  EXPECT_EQ(primary[0].colour, 0x3068EEu);
  EXPECT_EQ(primary[1].colour, 0xFFFFFFu);
  auto secondary = buttonRows(secondarySlot, "Отмена", false);
  EXPECT_EQ(secondary[0].colour, 0x192B52u);
  EXPECT_EQ(secondary[1].colour, 0xB9C7E8u);
  EXPECT_EQ(secondary[0].corner, 14);
  EXPECT_EQ(secondary[1].format, 0x25u);
}

TEST(PageTexts, ShortcutLineNamesTheDesktopOnlyWhenChosen) {
  EXPECT_EQ(shortcutLine(true), "TREVALO добавлен в меню Пуск и на рабочий стол");
  EXPECT_EQ(shortcutLine(false), "TREVALO добавлен в меню Пуск");
}

TEST(PageTexts, ErrorLineKeepsItsSpaceAndTheTextAsItIs) {
  EXPECT_EQ(errorLine(""), "Ошибка: ");
  EXPECT_EQ(errorLine("создание ярлыков: код 1\nстрока 2"), "Ошибка: создание ярлыков: код 1\nстрока 2");
  EXPECT_EQ(errorLine(std::string("a\0b", 3)), std::string("Ошибка: a\0b", 17));
  EXPECT_EQ(errorLine("запись C:\\Users\\Tom & Jerry\\TREVALO.exe.tmp"),
            "Ошибка: запись C:\\Users\\Tom && Jerry\\TREVALO.exe.tmp");
  EXPECT_EQ(errorLine("&&"), "Ошибка: &&&&");
}

TEST(PageTexts, CheckBoxColourFollowsTheOption) {
  EXPECT_EQ(checkBoxRow(true).colour, 0x2976F4u);
  EXPECT_EQ(checkBoxRow(false).colour, 0x183B7Eu);
}

// Every row of the frame, with the dynamic ones for sample inputs.
std::vector<Row> everyRow() {
  std::vector<Row> rows;
  auto add = [&](const auto& table) { rows.insert(rows.end(), std::begin(table), std::end(table)); };
  add(backgroundRows);
  add(brandRows);
  for (const Feature& f : features) add(featureRows(f.top, f.glyph, f.title, f.description));
  add(headerRows);
  for (const StepPlace& s : stepPlaces) add(stepRows(s.left, StepStatus::active, "1", s.label));
  add(connectorRows);
  add(finishedRows);
  rows.push_back(shortcutRow("x"));
  add(welcomeRows);
  rows.push_back(checkBoxRow(true));
  rows.push_back(checkMarkRow);
  rows.push_back(optionLabelRow);
  rows.push_back(progressTrackRow);
  rows.push_back(progressFillRow(100));
  rows.push_back(statusRow("x"));
  rows.push_back(errorRow("x"));
  add(buttonRows(primarySlot, "x", true));
  add(buttonRows(secondarySlot, "x", false));
  return rows;
}

TEST(Layout, EveryRowIsInsideTheFrameAndWellFormed) {
  for (const Row& row : everyRow()) {
    SCOPED_TRACE(testing::Message() << "row at " << row.box.left << "," << row.box.top << " text \"" << row.text
                                    << "\"");
    EXPECT_GE(row.box.left, 0);
    EXPECT_GE(row.box.top, 0);
    EXPECT_LE(row.box.right, 980);
    EXPECT_LE(row.box.bottom, 620);
    EXPECT_LT(row.box.left, row.box.right);
    EXPECT_LT(row.box.top, row.box.bottom);
    EXPECT_LE(row.colour, 0xFFFFFFu);
    if (row.draw == Draw::text) {
      EXPECT_NE(row.font, FontRole::none);
      EXPECT_TRUE(row.format == 0x25 || row.format == 0x21 || row.format == 0x24 || row.format == 0x20 ||
                  row.format == 0x10);
      EXPECT_FALSE(row.text.empty());
      // Whole UTF-8 text without NUL, which would make the row draw nothing.
      for (std::size_t i = 0; i < row.text.size();) {
        std::size_t n = validSequenceLength(row.text.substr(i));
        ASSERT_GT(n, 0u);
        EXPECT_NE(row.text[i], '\0');
        i += n;
      }
    } else {
      EXPECT_EQ(row.font, FontRole::none);
      EXPECT_TRUE(row.text.empty());
      EXPECT_LE(row.corner, std::min(row.box.right - row.box.left, row.box.bottom - row.box.top));
    }
  }
}

}  // namespace
