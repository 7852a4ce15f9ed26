#pragma once

#include "QuivaneWidgets/HabitTimeline.h"
#include "QuivaneWidgets/WidgetView.h"

namespace quivane {

// Today's done count and each of the first habits' consistency strips.
namespace HabitsView {
// A cell's fill: the theme's colour of its face (the primary colour when
// that text does not parse), else the built-in one, at the face's opacity.
RGBA cellColor(Habit::Face face, const std::map<std::u16string, AgendaSnapshot::Hex>& colors,
               ColorScheme scheme);
WidgetView make(const HabitEntry& entry, WidgetFamily family, ColorScheme scheme,
                const CalendarContext& calendar);
} // namespace HabitsView

} // namespace quivane
