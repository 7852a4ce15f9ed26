#pragma once

#include <optional>

#include "QuivaneWidgets/AgendaTimeline.h"
#include "QuivaneWidgets/WidgetView.h"

namespace quivane {

// The one row that comes next today, or a short state line.
namespace UpNextView {
std::optional<AgendaSnapshot::Row> next(const AgendaEntry& entry, const CalendarContext& calendar);
WidgetView make(const AgendaEntry& entry, WidgetFamily family, ColorScheme scheme,
                const CalendarContext& calendar);
} // namespace UpNextView

} // namespace quivane
