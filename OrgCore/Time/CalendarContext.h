#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/calendar.h>
#include <unicode/timezone.h>

namespace quivane {

// A moment in time, independent of any calendar or zone.
using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

// The fields of a moment in one calendar and zone. `year` is the signed
// (proleptic) year; `weekday` counts 1 = Sunday to 7 = Saturday.
struct DateComponents {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    std::int64_t weekday = 0;
    bool operator==(const DateComponents&) const = default;
};

// The numeric strftime directives (%Y %m %d %H %M %S, and %% for a percent
// sign) of `pattern` filled from `date`, zero-padded as printf's "%0Nd" does
// with the sign counted; any other directive, and a lone "%" at the end,
// stays as written. The date formats of files (iCalendar stamps, plot time
// columns) need no more, and none of it depends on the process locale.
std::u16string formatNumericDate(std::u16string_view pattern, const DateComponents& date);

// The calendar every date computation of the core runs in: the proleptic
// Gregorian calendar in one time zone. A value; cheap to copy and safe to
// share between threads (each computation makes its own ICU calendar).
class CalendarContext {
  public:
    // The zone named by an IANA identifier such as "Europe/Berlin"; nothing
    // for an identifier the time-zone database does not know.
    static std::optional<CalendarContext> inZone(std::u16string_view zoneID);
    static CalendarContext utc();
    // The zone of the process (TZ, else the system's setting).
    static CalendarContext systemZone();

    std::u16string zoneID() const;

    DateComponents components(Instant instant) const;
    // Whether two moments fall on the same date in this zone.
    bool sameDay(Instant a, Instant b) const;

    // The moment of a wall-clock date and time, read leniently: months
    // outside 1...12 roll into neighbouring years, days outside the month
    // into neighbouring months, hours and minutes beyond a day into the next
    // days. A wall time that a clock change skips is read as if the change
    // had not happened yet (02:30 becomes 03:30 when clocks jump from 02:00
    // to 03:00); a repeated one is its first occurrence. Nothing when the
    // result lies outside the years -200000 to 200000.
    std::optional<Instant> instant(std::int64_t year, std::int64_t month, std::int64_t day,
                                   std::int64_t hour = 0, std::int64_t minute = 0) const;

    // A fresh lenient Gregorian calendar in this zone, for computations that
    // need ICU's fields directly.
    std::unique_ptr<icu::Calendar> makeCalendar() const;

    static constexpr std::int64_t maximumYear = 200000;

  private:
    explicit CalendarContext(std::shared_ptr<const icu::TimeZone> zone);
    std::shared_ptr<const icu::TimeZone> zone_;
    // Set up once per context and cloned per computation: building an ICU
    // calendar from scratch costs far more than copying one, and loops over
    // many dates (repeats catching up) make one per step.
    std::shared_ptr<const icu::Calendar> prototype_;
};

} // namespace quivane
