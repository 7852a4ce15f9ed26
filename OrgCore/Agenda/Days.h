#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/UserError.h"
#include "OrgCore/Time/CalendarContext.h"

namespace quivane::Days {

// Absolute day numbers: day 1 is 1 January of year 1 in the proleptic
// Gregorian calendar (the ISO 8601 ordinal), 1970-01-01 is 719163, and days
// below 1 run back through years 0, -1 and so on. Every comparison and step of
// dates without a clock time works on these integers.

// A computation whose day number would leave the 64-bit range.
class RangeError : public UserError {
public:
    RangeError() : UserError("The date is outside the supported range.") {}
};

struct Date {
    std::int64_t year = 0;
    std::int64_t month = 0; // 1...12
    std::int64_t day = 0;   // 1...31
    friend bool operator==(const Date&, const Date&) = default;
};

// Which occurrence of a repeating timestamp `closest` returns.
enum class Prefer { past, future, nearest };

// Months and days out of range are normalised: month 13 is January of the
// next year, day 0 the last day of the month before. Throws RangeError.
std::int64_t absolute(std::int64_t year, std::int64_t month, std::int64_t day);
// The inverse of absolute for every day number. Throws RangeError only within
// a few hundred days of the 64-bit limits.
Date date(std::int64_t absoluteDay);
// 0 Sunday ... 6 Saturday; day 1 is a Monday.
int weekday(std::int64_t absoluteDay);
// ISO 8601 week number, 1...53.
int isoWeek(std::int64_t absoluteDay);
// The latest day on or before the given one whose weekday is `first`; the day
// itself when no first weekday is given.
std::int64_t weekStart(std::int64_t absoluteDay, std::optional<int> first);
// The day of a moment's local date in a calendar.
std::int64_t absolute(Instant instant, const CalendarContext& calendar);

// Timestamp facts read from raw text.
// The first YYYY-MM-DD date anywhere in the text.
std::optional<std::int64_t> absoluteOf(std::u16string_view text);
// The hour of the time right after the first date, else 0.
std::int64_t hourOf(std::u16string_view text);
// The occurrence of a (possibly repeating) timestamp chosen for a day; none
// when the text has no date or the arithmetic leaves the 64-bit range.
std::optional<std::int64_t> closest(std::u16string_view text, std::int64_t day, Prefer prefer);
// The warning (deadline) or delay (scheduled) period in days.
std::int64_t warningDays(std::u16string_view text, bool delay, std::int64_t defaultDays);
// The period a text's "-3d" cookie gives, read once: none without a cookie
// or for a period no day number holds.
std::optional<std::int64_t> warningCookie(std::u16string_view text);
// warningDays for a text whose cookie was read with warningCookie.
std::int64_t warningDays(const std::optional<std::int64_t>& cookie, bool delay, std::int64_t defaultDays);

// A timestamp's date and repeater, read once so that the occurrence for
// many days is found without reading the text again.
struct Occurrences {
    enum class Repeat { none, unreadable, every };
    std::int64_t base = 0;
    Repeat repeat = Repeat::none;
    std::int64_t count = 0; // with `every`
    char16_t unit = 0;      // h d w m y, with `every`
    std::int64_t hour = 0;  // with an hourly repeater
};
// None when the text has no date.
std::optional<Occurrences> occurrences(std::u16string_view text);
// The same as closest(text, ...) for the text the facts were read from.
std::optional<std::int64_t> closest(const Occurrences& facts, std::int64_t day, Prefer prefer);

// The shared patterns, compiled once.
const Regex& dateRegex();
const Regex& hourRegex();
const Regex& repeatRegex();
const Regex& wdaysRegex();

} // namespace quivane::Days
