// The installer window's layout as data: every rectangle, corner, colour,
// font, format and text of the 980 × 620 frame, in the order it is painted,
// so the tables read top to bottom like the picture. Free of Windows headers
// so the layout can also be checked natively; ui/frame.cpp draws it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace trevalo {

// A rectangle in client pixels; right and bottom are exclusive.
struct Box {
  std::int32_t left, top, right, bottom;
};

enum class Draw : std::uint8_t { fill, roundFill, text };

// "small" would clash with a macro of the Windows RPC headers.
enum class FontRole : std::uint8_t { none, headline, subhead, body, smallPrint, button, brand };

// DrawText formats (DT_ flags), named for their effect.
constexpr unsigned formatCentred = 0x25;     // DT_CENTER | DT_VCENTER | DT_SINGLELINE
constexpr unsigned formatTopCentred = 0x21;  // DT_CENTER | DT_SINGLELINE
constexpr unsigned formatMiddleLeft = 0x24;  // DT_VCENTER | DT_SINGLELINE
constexpr unsigned formatLine = 0x20;        // DT_SINGLELINE
constexpr unsigned formatWrap = 0x10;        // DT_WORDBREAK

// One painted element: a fill, a rounded fill or a text. Colours are #RRGGBB.
struct Row {
  Draw draw;
  Box box;
  std::int32_t corner;  // roundFill: corner diameter
  std::uint32_t colour;
  FontRole font;          // text only
  unsigned format;        // text only
  std::string_view text;  // text only
};

constexpr Row fillRow(Box box, std::uint32_t colour) { return {Draw::fill, box, 0, colour, FontRole::none, 0, {}}; }
constexpr Row roundRow(Box box, std::int32_t corner, std::uint32_t colour) {
  return {Draw::roundFill, box, corner, colour, FontRole::none, 0, {}};
}
constexpr Row textRow(Box box, std::uint32_t colour, FontRole font, unsigned format, std::string_view text) {
  return {Draw::text, box, 0, colour, font, format, text};
}

// ---- Shared elements, every state ----

// Window background, side panel, header band, brand card and accent bars.
inline constexpr Row backgroundRows[] = {
    fillRow({0, 0, 980, 620}, 0x070D22),         // window background
    fillRow({0, 0, 318, 620}, 0x081844),         // side panel
    fillRow({318, 0, 980, 48}, 0x0A1637),        // header band
    roundRow({22, 22, 296, 596}, 22, 0x081D4E),  // brand card
    roundRow({34, 184, 284, 194}, 5, 0x204AA7),  // upper accent bar
    roundRow({34, 194, 284, 199}, 3, 0x5E2CBE),  // lower accent bar
};

// The product icon, drawn over the accent bars when there is one.
inline constexpr Box iconBox = {76, 42, 240, 206};

inline constexpr Row brandRows[] = {
    textRow({34, 206, 286, 252}, 0xECF6FF, FontRole::brand, formatTopCentred, "TREVALO"),
    textRow({34, 252, 286, 280}, 0x7DB9FF, FontRole::smallPrint, formatTopCentred, "EUROPEAN ROULETTE"),
};

struct Feature {
  std::int32_t top;
  std::string_view glyph, title, description;
};

inline constexpr Feature features[] = {
    {326, "T", "Европейская рулетка", "Рабочий стол стратегии TREVALO"},
    {398, "✓", "Без администратора", "Ставится для текущего пользователя Windows"},
    {470, "10", "Windows 10 / 11", "Один установщик для x86 и x64"},
};

// The close glyph's box. The hit test takes its area from here, as it
// takes the buttons' from the slots below, and the end-to-end test reads
// its clicks off this file: each of those boxes stays one literal line.
inline constexpr Box closeGlyphBox = {932, 6, 970, 42};

inline constexpr Row headerRows[] = {
    textRow({340, 12, 520, 40}, 0x9EAFDA, FontRole::smallPrint, formatMiddleLeft, "TREVALO Setup"),
    textRow(closeGlyphBox, 0xB4C2E6, FontRole::subhead, formatCentred, "×"),
};

struct StepPlace {
  std::int32_t left;
  std::string_view label;
};

// The four steps, numbered 1 to 4, with a connector after each of the first three.
inline constexpr StepPlace stepPlaces[] = {
    {358, "Приветствие"},
    {474, "Параметры"},
    {590, "Установка"},
    {706, "Готово"},
};

inline constexpr std::uint32_t idleBadgeColour = 0x2A375E;

// Connectors keep the idle colour whatever the state.
inline constexpr Row connectorRows[] = {
    roundRow({392, 89, 474, 93}, 2, idleBadgeColour),
    roundRow({508, 89, 590, 93}, 2, idleBadgeColour),
    roundRow({624, 89, 706, 93}, 2, idleBadgeColour),
};

// ---- Repeated elements ----

enum class StepStatus : std::uint8_t { idle, active, done };

// Done wins over active.
StepStatus stepStatus(bool active, bool done);

// Badge, number and label of a step at left x.
std::array<Row, 3> stepRows(std::int32_t x, StepStatus status, std::string_view number, std::string_view label);

// Glyph box, glyph, title and description of a feature card at top y.
std::array<Row, 4> featureRows(std::int32_t y, std::string_view glyph, std::string_view title,
                               std::string_view description);

// Fill and label of a push button.
std::array<Row, 2> buttonRows(Box box, std::string_view label, bool primary);

// The two button slots, which are also the buttons' hit areas.
inline constexpr Box primarySlot = {726, 526, 920, 578};
inline constexpr Box secondarySlot = {586, 526, 710, 578};

// ---- Finished page (stateDone) ----

inline constexpr Row finishedRows[] = {
    textRow({358, 166, 920, 220}, 0xF7F9FF, FontRole::headline, formatLine, "Установка завершена"),
    textRow({360, 224, 920, 260}, 0xB0C2ED, FontRole::subhead, formatLine,
            "TREVALO готов к работе с европейской рулеткой."),
    roundRow({360, 294, 920, 390}, 16, 0x0E2452),  // success card
    roundRow({382, 316, 430, 364}, 16, 0x1C7363),  // success glyph box
    textRow({382, 316, 430, 364}, 0xBEFFE7, FontRole::subhead, formatCentred, "✓"),
    textRow({450, 314, 890, 344}, 0xEEF7FF, FontRole::subhead, formatLine, "Установка выполнена успешно"),
};

// The shortcut line under the success line; its text is shortcutLine().
Row shortcutRow(std::string_view text);
std::string shortcutLine(bool desktopShortcut);

inline constexpr std::string_view launchLabel = "Запустить  →";
inline constexpr std::string_view closeLabel = "Закрыть";

// ---- Welcome body (stateReady, stateWorking, stateFailed) ----

inline constexpr Row welcomeRows[] = {
    textRow({358, 154, 925, 244}, 0xF7F9FF, FontRole::headline, formatWrap, "TREVALO для\nевропейской рулетки"),
    textRow({360, 252, 920, 286}, 0xB0C2ED, FontRole::subhead, formatLine, "Стратегия и автоматический расчёт ставок"),
    textRow({360, 304, 920, 366}, 0xB0BCDB, FontRole::body, formatWrap,
            "Установщик добавит приложение только для текущего пользователя. "
            "Системные службы Windows и сетевые настройки не изменяются."),
    roundRow({360, 384, 920, 466}, 14, 0x0D2049),  // info card
    textRow({382, 402, 430, 448}, 0x8DBAFF, FontRole::subhead, formatCentred, "20"),
    textRow({450, 397, 895, 427}, 0xEFF5FF, FontRole::body, formatLine, "Требуется места на диске: около 20 МБ"),
    textRow({450, 432, 895, 460}, 0x97A9D6, FontRole::smallPrint, formatLine,
            "Windows 10 / Windows 11 · 32- и 64-разрядные системы"),
};

// Desktop-shortcut option (stateReady only): box, mark when set, label.
inline constexpr Box checkBox = {362, 482, 386, 506};
Row checkBoxRow(bool desktopShortcut);
inline constexpr Row checkMarkRow = textRow({362, 481, 386, 506}, 0xFFFFFF, FontRole::smallPrint, formatCentred, "✓");
inline constexpr Row optionLabelRow = textRow({398, 480, 690, 510}, 0xDBE5FA, FontRole::body, formatLine,
                                              "Создать ярлык на рабочем столе");

inline constexpr std::string_view installLabel = "Установить  →";

// Progress rows (stateWorking only): track, fill when progress > 0, status
// line, then the busy button in the primary slot.
inline constexpr Row progressTrackRow = roundRow({360, 478, 920, 488}, 7, 0x192E5C);
Row progressFillRow(std::int32_t percent);
Row statusRow(std::string_view statusText);
inline constexpr std::string_view busyLabel = "Устанавливается…";

// Width of the progress fill: 560 × percent / 100 in double precision,
// truncated toward zero and not clamped to the track.
std::int32_t progressWidth(std::int32_t percent);

// Error line (stateFailed only), then the retry button in the primary slot.
// The line is "Ошибка: " and the error text, whose ampersands are doubled
// so they are drawn as written.
Row errorRow(std::string_view line);
std::string errorLine(std::string_view errorText);
inline constexpr std::string_view retryLabel = "Повторить  →";

// The secondary button of every state but stateDone, drawn last.
inline constexpr std::string_view cancelLabel = "Отмена";

}  // namespace trevalo
