#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Time/CalendarContext.h"
#include "OrgCore/Time/ReadDate.h"

namespace quivane {

// The date arithmetic of the echo area's calendar: the Org timestamp of a
// reading, the answer text for a clicked day, an answer moved by days, and the
// month grid. Timestamps and answers never depend on the locale; the grid's
// first weekday and the names shown do.
namespace DatePicker {

// "<2024-03-05 Tue 14:30-15:45>"; square brackets when inactive. Empty when
// the reading lies beyond the calendar.
std::u16string stamp(const ReadDate::Answer& reading, const CalendarContext& calendar, bool inactive);
// "2024-03-12", with the kept reading's time ("2024-03-12 09:05") and end time.
std::u16string answerFor(std::int64_t year, std::int64_t month, std::int64_t day, const ReadDate::Answer& keeping);
// The answer text read and moved by `days` calendar days; relative input
// becomes an absolute date. The text unchanged when it lies beyond the calendar.
std::u16string shifted(std::u16string_view text, const Prompt::DateRead& read, std::int64_t days, Instant now,
                       const CalendarContext& calendar);

// The weeks of a month: days of the month (1...) with empty cells before the
// first and after the last day, seven cells a row. `firstWeekday` counts
// 1 = Sunday to 7 = Saturday.
using Week = std::array<std::optional<std::int64_t>, 7>;
std::vector<Week> weeks(std::int64_t year, std::int64_t month, std::int64_t firstWeekday);
std::int64_t daysInMonth(std::int64_t year, std::int64_t month);
// 1 = Sunday ... 7 = Saturday.
std::int64_t weekday(std::int64_t year, std::int64_t month, std::int64_t day);

// The locale's very short weekday names, its first weekday first.
std::vector<std::u16string> weekdaySymbols(const std::string& locale);
std::int64_t firstWeekday(const std::string& locale);
// "March 2024" in the locale's words.
std::u16string monthTitle(std::int64_t year, std::int64_t month, const std::string& locale);

} // namespace DatePicker
} // namespace quivane
