#pragma once

#include <memory>
#include <optional>
#include <string>

#include "OrgCore/Agenda/Habit.h"
#include "OrgPresentation/Agenda/AgendaRow.h"
#include "OrgPresentation/Theme/ThemeColors.h"

namespace quivane {

// What an agenda row draws, derived anew for every paint from the row, its
// state and the theme; the colours are resolved light or dark when drawn.
struct AgendaRowStyle {
    AgendaRowStyle(const AgendaRow& row, const std::shared_ptr<const ThemeSpec>& theme, bool selected,
                   bool hovered, bool marked);

    // The symbol under the time: "calendar", "clock", "flag.fill", ...; none without an icon kind.
    std::optional<std::u16string> symbol;
    // 8 for events, else 10.
    int symbolSize = 10;
    FaceColor status;
    FaceColor icon;
    FaceColor categoryDot;
    FaceColor categoryText;
    FaceColor title;
    FaceColor tags;
    FaceColor secondary;
    std::optional<FaceColor> todo;
    std::optional<FaceColor> priority;
    // Selection over hover over nothing.
    std::optional<FaceColor> background;
    std::optional<FaceColor> mark;
    bool boldGutter = false;
    double contentOpacity = 1;

    static std::optional<std::u16string> symbolOf(const AgendaRow& row);
};

// The colours of a habit graph's cells.
namespace HabitColors {
FaceColor color(Habit::Face face, const ThemeSpec& theme);
// 8 wide, 1 apart, 14 high.
int width(std::size_t cells);
inline constexpr int cellWidth = 8;
inline constexpr int cellHeight = 14;
} // namespace HabitColors

} // namespace quivane
