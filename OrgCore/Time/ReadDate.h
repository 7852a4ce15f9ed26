#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Time/CalendarContext.h"

namespace quivane {

// Reads what a user types at a date prompt ("+3d", "fri", "mar 20", "12/25",
// "2024-w12-3", "3pm-5pm", "14h30", "10:00+1:45", ...) into a date with an
// optional time of day and end time. Every input gives an answer: text that
// means nothing leaves the default date and time in place.
namespace ReadDate {

struct Answer {
    // Raw fields: after arithmetic the month may be 13 or 0, the day may lie
    // outside its month and the hour may reach 24. `components` makes a date.
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    // A time of day or an hour offset was typed.
    bool timeGiven = false;
    // The end of a time range as it was written ("11:30").
    std::optional<std::u16string> endTime;

    bool operator==(const Answer&) const = default;

    // The valid date the fields describe, rolled over as a calendar does;
    // nothing when it lies beyond the calendar's range.
    std::optional<DateComponents> components(const CalendarContext& calendar) const;
};

struct Token {
    enum class Kind { number, word };
    Kind kind = Kind::word;
    std::int64_t number = 0; // for a number
    std::u16string word;     // for a word
    bool operator==(const Token&) const = default;

    static Token makeNumber(std::int64_t n) { return Token{Kind::number, n, {}}; }
    static Token makeWord(std::u16string w) { return Token{Kind::word, 0, std::move(w)}; }
};

// What parseTime finds; the last two slots are never filled by this reader.
struct TimeList {
    std::optional<std::int64_t> second, minute, hour, day, month, year;
    std::optional<std::int64_t> weekday; // 0 = Sunday ... 6 = Saturday
    std::optional<std::int64_t> daylightSaving, zone;
    bool operator==(const TimeList&) const = default;
};

struct Relative {
    std::int64_t amount = 0;
    std::u16string unit; // as typed; "d" for weekday names
    bool fromDefault = false;
    std::int64_t matchStart = 0, matchEnd = 0; // UTF-16 offsets of the match
    bool operator==(const Relative&) const = default;
};

struct Phrase {
    std::u16string_view phrase, replacement;
};
struct Name {
    std::u16string_view name;
    std::int64_t number;
};

// "next week", "last week", "today", "tomorrow", "yesterday" and their forms.
extern const std::array<Phrase, 5> words;
// "sun" 0 ... "sat" 6, then "sunday" 0 ... "saturday" 6.
extern const std::array<Name, 14> weekdays;
// "jan" 1 ... "dec" 12, then the full names other than "may".
extern const std::array<Name, 23> months;

// The whole reader: words expanded, a blank text read as the default date.
// Without `defaultDate` the default is `now`.
Answer read(std::u16string_view text, std::optional<Instant> defaultDate, Instant now,
            const CalendarContext& calendar);

// The rewriting and resolving pipeline, without the blank-text rule.
Answer analyze(std::u16string_view text, Instant defaultDate, Instant now, const CalendarContext& calendar);

std::u16string expandWords(std::u16string_view text);

std::optional<Relative> relative(std::u16string_view text, const DateComponents& today,
                                 const DateComponents& defaults);

// Two-digit years land within 30 years ahead and 69 years back.
std::int64_t smallYear(std::int64_t year, std::int64_t currentYear);

std::vector<Token> tokenize(std::u16string_view text);

TimeList parseTime(std::u16string_view text);

} // namespace ReadDate
} // namespace quivane
