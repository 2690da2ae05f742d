/*
 * Builds the rows that depend on state or on arguments; the fixed ones are constants in the
 * header. Each function only computes positions, colours and text and draws nothing. A Row views
 * its text without owning it, so the strings returned by shortcutLine and errorLine must be kept
 * by the caller until their rows are drawn.
 */
#include "ui/frame_layout.h"

#include <cmath>
#include <limits>

#include "core/text.h"

namespace trevalo {

namespace {

struct StepColours {
  std::uint32_t badge, label;
};

// Idle shares its badge colour with the connectors, and serves any other value too.
StepColours stepColours(StepStatus status) {
  switch (status) {
    case StepStatus::done: return {0x2EC4A4, 0xD1FFF3};
    case StepStatus::active: return {0x2A80FF, 0xEEF4FF};
    case StepStatus::idle: break;
  }
  return {idleBadgeColour, 0x8A97BE};
}

// Taken from the track's own row, so the fill follows when the track is moved or resized.
constexpr Box progressTrack = progressTrackRow.box;

}  // namespace

StepStatus stepStatus(bool active, bool done) {
  if (done) return StepStatus::done;
  if (active) return StepStatus::active;
  return StepStatus::idle;
}

// The label box is 94 wide and centred on the badge: for x = 358 it spans 328 to 422, whose
// middle, 375, is also that of the badge at 358 to 392.
std::array<Row, 3> stepRows(std::int32_t x, StepStatus status, std::string_view number, std::string_view label) {
  StepColours colours = stepColours(status);
  // The badge is a 34 × 34 square with a corner of 17, not a circle.
  return {
      roundRow({x, 74, x + 34, 108}, 17, colours.badge),
      textRow({x, 74, x + 34, 108}, 0xFFFFFF, FontRole::smallPrint, formatCentred, number),
      textRow({x - 30, 113, x + 64, 137}, colours.label, FontRole::smallPrint, formatTopCentred, label),
  };
}

// For y = 326 the glyph box spans 326 to 368, the title 323 to 348 and the description 347 to 380.
std::array<Row, 4> featureRows(std::int32_t y, std::string_view glyph, std::string_view title,
                               std::string_view description) {
  return {
      roundRow({40, y, 82, y + 42}, 12, 0x173E87),
      textRow({40, y, 82, y + 42}, 0x66E0FF, FontRole::subhead, formatCentred, glyph),
      textRow({96, y - 3, 286, y + 22}, 0xF5F8FF, FontRole::body, formatLine, title),
      textRow({96, y + 21, 286, y + 54}, 0x95A6D5, FontRole::smallPrint, formatWrap, description),
  };
}

// The fill comes first, since the label uses the same box and would be covered by it.
std::array<Row, 2> buttonRows(Box box, std::string_view label, bool primary) {
  std::uint32_t fillColour = primary ? 0x3068EE : 0x192B52;
  std::uint32_t labelColour = primary ? 0xFFFFFF : 0xB9C7E8;
  return {
      roundRow(box, 14, fillColour),
      textRow(box, labelColour, FontRole::button, formatCentred, label),
  };
}

Row shortcutRow(std::string_view text) {
  return textRow({450, 348, 890, 386}, 0x96AAD9, FontRole::smallPrint, formatWrap, text);
}

std::string shortcutLine(bool desktopShortcut) {
  std::string line = "TREVALO добавлен в меню Пуск";
  if (desktopShortcut) line += " и на рабочий стол";
  return line;
}

Row checkBoxRow(bool desktopShortcut) { return roundRow(checkBox, 6, desktopShortcut ? 0x2976F4 : 0x183B7E); }

// The product is formed in double, so no percent overflows it. 33 gives 184.8 and so 184; the
// largest int32 gives about 1.2e10 and is cut to highest, which added to 360 is exactly the int32
// maximum.
std::int32_t progressWidth(std::int32_t percent) {
  double width = std::trunc(static_cast<double>(progressTrack.right - progressTrack.left) * percent / 100.0);
  // Real progress is 0 to 100; the bounds only keep 360 + w a valid
  // coordinate for any value, since converting an out-of-range double is undefined.
  constexpr double highest = std::numeric_limits<std::int32_t>::max() - progressTrack.left;
  constexpr double lowest = std::numeric_limits<std::int32_t>::min();
  if (width > highest) return static_cast<std::int32_t>(highest);
  if (width < lowest) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(width);
}

// 50 percent gives a right edge of 360 + 280 = 640; 150 gives 1200, past the track's end at 920.
Row progressFillRow(std::int32_t percent) {
  Box box = progressTrack;
  box.right = box.left + progressWidth(percent);
  return roundRow(box, 7, 0x3082FF);
}

Row statusRow(std::string_view statusText) {
  return textRow({360, 494, 920, 521}, 0x9FB4E0, FontRole::smallPrint, formatWrap, statusText);
}

// The box is 48 pixels high, and text drops lines that do not fit whole, so a long error loses its
// end.
Row errorRow(std::string_view line) {
  return textRow({360, 472, 920, 520}, 0xFF8796, FontRole::smallPrint, formatWrap, line);
}

std::string errorLine(std::string_view errorText) {
  std::string line = "Ошибка: ";
  // The error often quotes a path, and "C:\Users\Tom & Jerry" must not lose
  // its "&" to DrawText's mnemonic prefix.
  line += replaceAll(errorText, "&", "&&");
  return line;
}

}  // namespace trevalo
