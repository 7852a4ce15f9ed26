/*
 * Turns one timestamp into the pieces a calendar component needs: a start, end or due line, a
 * creation stamp, a repeat rule and a warning period in days. convert does most of the work: it
 * picks the point that a line stands for, has moment resolve it to an instant, and lets format
 * print that instant in UTC or in the File's calendar. The results carry no line break, so the
 * caller adds one or appends further parts.
 */
#include <cmath>

#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/ICalendarExport.h"
#include "OrgCore/Support/Numbers.h"

namespace quivane::ICalendarExport {

using namespace ExportText;

namespace {

// Either half is enough to make the timestamp timed; convert then reads the missing half as 0.
bool hasTime(const Timestamp::Point& p) {
    return p.hour.has_value() || p.minute.has_value();
}

// A TZID parameter value: quoted when it holds a character that would end
// the parameter or the property name, with the characters no parameter
// value may hold removed.
std::u16string parameterValue(std::u16string_view value) {
    std::u16string clean;
    bool quote = false;
    for (const char16_t c : value) {
        if (c == u'"' || c < 0x20 || c == 0x7F) continue;
        if (c == u';' || c == u':' || c == u',') quote = true;
        clean += c;
    }
    return quote ? u"\"" + clean + u"\"" : clean;
}

} // namespace

// Missing clock parts count as midnight. The result is empty when the calendar has no instant for
// the point, and callers fall back to now.
std::optional<Instant> File::moment(const Timestamp::Point& point) const {
    return calendar.instant(point.year, point.month, point.day, point.hour.value_or(0),
                            point.minute.value_or(0));
}

std::u16string File::convert(const Timestamp& timestamp, std::u16string_view name, bool end,
                             const std::optional<std::u16string>& tz) const {
    const auto& start = timestamp.start;
    const bool timed = hasTime(start);
    // A missing end counts as equal to the start. Hours and minutes are compared as optionals, so
    // an absent hour differs from hour 0.
    const bool equalBounds =
        !timestamp.end || (timestamp.end->year == start.year && timestamp.end->month == start.month &&
                           timestamp.end->day == start.day && timestamp.end->hour == start.hour &&
                           timestamp.end->minute == start.minute);
    Timestamp::Point at{start.year, start.month, start.day, start.hour.value_or(0), start.minute.value_or(0)};
    bool valid = true;
    // The end of an all-day event is exclusive in iCalendar, so the day after the last one is
    // named: May 31 goes to the calendar as day 32 of May.
    if (end && !timed) {
        const auto& last = timestamp.end ? *timestamp.end : start;
        at = {last.year, last.month, 0, 0, 0};
        valid = !__builtin_add_overflow(last.day, 1, &at.day);
    } else if (end && !equalBounds) {
        at = {timestamp.end->year, timestamp.end->month, timestamp.end->day, timestamp.end->hour.value_or(0),
              timestamp.end->minute.value_or(0)};
    } else if (end && options.appointmentDuration) {
        // The sum is not carried into the hour: 10:50 with a duration of 30 is handed on as hour
        // 10, minute 80. The dereference holds because at was filled with value_or(0).
        std::int64_t minute = 0;
        valid = !__builtin_add_overflow(*at.minute, *options.appointmentDuration, &minute);
        at.minute = minute;
    } else if (end) {
        std::int64_t hour = 0;
        valid = !__builtin_add_overflow(*at.hour, 2, &hour);
        at.hour = hour;
    }
    // An overflowed sum or an unresolvable date becomes now, so the property line is still
    // written.
    const Instant instant = (valid ? moment(at) : std::nullopt).value_or(now);

    std::u16string out(name);
    // The order of these tests matters: a UTC zone wins even over a timestamp without a time, and
    // a date-only value never gets a TZID.
    if (tz && *tz == u"UTC") return out + format(instant, u":%Y%m%dT%H%M%SZ", CalendarContext::utc());
    if (!timed) return out + format(instant, u";VALUE=DATE:%Y%m%d", calendar);
    if (tz) return out + u";TZID=" + parameterValue(*tz) + format(instant, u":%Y%m%dT%H%M%S", calendar);
    // %Z is replaced in a copy before formatting, so format never sees it. A trailing Z in the
    // option marks the value as UTC and selects the UTC calendar.
    std::u16string pattern = options.dateTimeFormat;
    replaceAll(pattern, u"%Z", options.timezone.value_or(u""));
    const bool utc = !options.dateTimeFormat.empty() && options.dateTimeFormat.back() == u'Z';
    return out + format(instant, pattern, utc ? CalendarContext::utc() : calendar);
}

// Uses the stored now and not the clock, so it agrees with the other values that fall back to now.
std::u16string File::dtstamp() const {
    return u"DTSTAMP:" + format(now, u"%Y%m%dT%H%M%SZ", CalendarContext::utc());
}

// Looks only at the interval, not at the repeater kind, which callers must check if it matters.
// Two weeks give RRULE:FREQ=WEEKLY;INTERVAL=2, and vtodo may append an UNTIL part.
std::u16string File::rrule(const Timestamp::Interval& interval) {
    std::u16string frequency;
    switch (interval.unit) {
    case Timestamp::Unit::hour:
        frequency = u"HOURLY";
        break;
    case Timestamp::Unit::day:
        frequency = u"DAILY";
        break;
    case Timestamp::Unit::week:
        frequency = u"WEEKLY";
        break;
    case Timestamp::Unit::month:
        frequency = u"MONTHLY";
        break;
    case Timestamp::Unit::year:
        frequency = u"YEARLY";
        break;
    }
    return u"RRULE:FREQ=" + frequency + u";INTERVAL=" + decimal(interval.value);
}

std::u16string File::format(Instant date, std::u16string_view pattern, const CalendarContext& calendar) {
    return formatNumericDate(pattern, calendar.components(date));
}

// A timestamp without its own warning takes the value from the settings. Other units are brought
// to whole days, rounding down: 36 hours give 1, two months give floor(60.8) = 60. An empty result
// means the count does not fit, and vtodo then sets no start from it.
std::optional<std::int64_t> File::warningDays(const Timestamp& timestamp) const {
    if (!timestamp.warning) return tree.settings().deadlineWarningDays;
    const std::int64_t v = timestamp.warning->interval.value;
    const auto scaled = [](double product) -> std::optional<std::int64_t> {
        // The bound lies just inside the 64-bit range because casting a double beyond that range
        // is undefined behaviour.
        const double floored = std::floor(product);
        // Past 2^63 the value names no day at all.
        if (!std::isfinite(floored) || floored < -9.2e18 || floored > 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(floored);
    };
    switch (timestamp.warning->interval.unit) {
    case Timestamp::Unit::hour:
        return floorDiv(v, 24);
    case Timestamp::Unit::day:
        return v;
    case Timestamp::Unit::week: {
        std::int64_t days = 0;
        if (__builtin_mul_overflow(v, 7, &days)) return std::nullopt;
        return days;
    }
    case Timestamp::Unit::month:
        return scaled(double(v) * 30.4);
    case Timestamp::Unit::year:
        return scaled(double(v) * 365.25);
    }
    return std::nullopt;
}

} // namespace quivane::ICalendarExport
