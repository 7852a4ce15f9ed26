#pragma once

#include <chrono>
#include <string>

namespace quivane {

// A point in time: milliseconds since 1970-01-01 00:00 UTC.
using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

Instant currentInstant();

// The calendar a command does its date arithmetic and formatting in. It is
// always the proleptic Gregorian calendar with English day names; only the time
// zone varies (an IANA identifier such as "Europe/Paris").
struct Calendar {
    std::u16string timeZone = u"UTC";

    // The Gregorian calendar in the process's default time zone.
    static Calendar current();

    bool operator==(const Calendar&) const = default;
};

} // namespace quivane
