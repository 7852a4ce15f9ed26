#pragma once

// Calendar values: a date is a day number (day 1 = Monday 1 January of year 1,
// proleptic Gregorian), an integer for a plain date and a float or fraction
// whose fractional part is the time of day. Calendar years have no year 0.

#include <array>
#include <optional>
#include <string>

#include "OrgCore/Compute/CalcValue.h"

namespace quivane::Calc {

struct TimeOfDay {
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

struct DateParts {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    std::optional<TimeOfDay> time;
    friend bool operator==(const DateParts&, const DateParts&) = default;
};

struct BusinessDay {
    Value number;
    bool holiday = false;
};

// Weekday names indexed by day number modulo 7.
extern const std::array<const char*, 7> weekdays;

// The shared day numbering (astronomical years), with its range failure as "number size".
std::int64_t absoluteDay(std::int64_t year, std::int64_t month, std::int64_t day);

Value parseDate(std::u16string_view text);
Value dateTime(std::int64_t day, std::int64_t seconds);
std::int64_t absolute(std::int64_t year, std::int64_t month, std::int64_t day);
Value dateValue(std::int64_t year, std::int64_t month, std::int64_t day, std::optional<TimeOfDay> time);
DateParts dateParts(const Value& x);
std::u16string formatDate(const Value& dayNumber);
BusinessDay toBusinessDay(const Value& x);
Value fromBusinessDay(const Value& b);
// Seconds west of Greenwich of a zone (an IANA identifier) now; zones with
// daylight saving time are refused.
std::int64_t zoneOffset(std::u16string_view zone);

} // namespace quivane::Calc
