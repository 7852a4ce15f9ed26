#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Agenda/Habit.h"
#include "OrgCore/Time/CalendarContext.h"

namespace quivane::AgendaTexts {

// The locale dates are written in: LC_ALL, else LC_TIME, else LANG ("de_DE.UTF-8"
// gives "de_DE"); "en_US" when none names one. The process locale is never read.
std::string locale();

// "Yesterday", "Today", "Tomorrow" for a day one before, at or after today.
std::optional<std::u16string> relativeName(std::int64_t day, std::int64_t today);
// "Wednesday 13 March", with the year when it is not today's year.
std::u16string dateText(std::int64_t day, std::int64_t today, const std::string& locale);
// "08:00" for 800.
// A day in a fixed date pattern ("d MMM yyyy") with the locale's names.
std::u16string dayText(std::int64_t day, std::u16string_view pattern, const std::string& locale);
std::u16string gridLabel(std::int64_t time);
// The time of the now line: the hour with two digits in the locale's clock
// (02:05 for 14:05 in a 12-hour locale), then the minute.
std::u16string nowLabel(Instant now, const CalendarContext& calendar, const std::string& locale);
// hour * 100 + minute.
std::int64_t hhmm(Instant now, const CalendarContext& calendar);

// The agenda's reminder line. Nothing with reminders off or nothing
// scheduled; without a notification service (the desktop's way of refusing
// them) it says so; else "Reminders are set through Mon 16 Mar, 09:00." in
// the locale's order, with its AM/PM marker where it uses one.
std::optional<std::u16string> reminderStatus(bool remindersOn, bool canNotify,
                                             const std::optional<Instant>& scheduledThrough,
                                             const CalendarContext& calendar, const std::string& locale);

// A habit cell's tooltip: "2024-03-05", with " DONE" on a done day.
std::u16string habitLabel(const Habit::Cell& cell);
// "Done 12 of the last 21 days".
std::u16string habitSummary(const std::vector<Habit::Cell>& cells);

} // namespace quivane::AgendaTexts
