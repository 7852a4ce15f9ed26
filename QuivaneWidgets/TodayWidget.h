#pragma once

#include <string>
#include <string_view>

#include "OrgApp/Agenda/AgendaSnapshot.h"
#include "QuivaneWidgets/AgendaTimeline.h"
#include "QuivaneWidgets/WidgetView.h"

namespace quivane {

// The two agenda row forms: every text and colour comes from the row.
RowView smallRow(const AgendaSnapshot::Row& row, ColorScheme scheme);
RowView wideRow(const AgendaSnapshot::Row& row, ColorScheme scheme);

// A date in the default locale from a skeleton of date fields ("EEEd",
// "EEEEdMMM"), in the calendar's zone.
std::u16string formatDate(Instant date, std::u16string_view skeleton, const CalendarContext& calendar);

// What's left of today's agenda: the header with the date and counts, up to
// 3, 4 or 6 of the day's remaining rows, and in the large size the next day.
namespace TodayView {
WidgetView make(const AgendaEntry& entry, WidgetFamily family, ColorScheme scheme,
                const CalendarContext& calendar);
}

} // namespace quivane
