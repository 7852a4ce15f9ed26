#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "OrgCore/Config/Elisp.h"
#include "OrgCore/Time/CalendarContext.h"

namespace quivane {

// A Lisp time value: whole seconds since 1970-01-01 00:00:00 UTC, the
// fraction of the second in picoseconds, and the units per second in which
// the value was written (1, 10^6 or 10^12), which decides its Lisp form.
struct ElispTime {
    std::int64_t seconds = 0;
    std::int64_t picoseconds = 0; // 0 ... 999 999 999 999
    std::int64_t resolution = 1;

    friend bool operator==(const ElispTime&, const ElispTime&) = default;

    // A moment of the clock, to the microsecond, written in picoseconds.
    static ElispTime from(Instant instant);
    // The integer seconds when written in whole seconds, else the list
    // (HIGH LOW USEC PSEC).
    Sexp sexp() const;
    // The list (HIGH LOW), without the fraction.
    Sexp pair() const;

    // A time argument: nil (the given current moment), an integer, or a list
    // (HIGH LOW [USEC [PSEC]]). Floats and other forms are refused.
    static ElispTime decode(const Sexp& value, Instant now);
    // The whole seconds of a time argument; floats are rounded down.
    static std::int64_t wholeSeconds(const Sexp& value, Instant now);
    // An Org time string: year, month, day, hour, minute.
    static std::array<std::int64_t, 5> orgTime(const std::u16string& text);

    // The local day number and second of the day of a moment.
    struct Civil {
        std::int64_t day = 0;
        std::int64_t second = 0;
    };
    static Civil civil(std::int64_t seconds, const CalendarContext& calendar);
    // Local year, month, day, hour, minute and optionally second to a time.
    static ElispTime encode(const std::vector<std::int64_t>& fields, const CalendarContext& calendar);
    // "YYYY-MM-DD", optionally with " HH:MM" or "THH:MM" and ":SS".
    static ElispTime dateToTime(const std::u16string& text, const CalendarContext& calendar);
    // The text of format-time-string.
    static std::u16string formatTime(const std::u16string& format, std::int64_t seconds,
                                     const CalendarContext& calendar);
    // The zone's offset from UTC in seconds at a moment, east positive.
    static std::int64_t zoneOffset(std::int64_t seconds, const CalendarContext& calendar);
};

// Installs the calendar functions of diary expressions on an interpreter that
// gets the time functions; the agenda's diary support defines them.
void installDiaryCalendar(Elisp& lisp);

} // namespace quivane
